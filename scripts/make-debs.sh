#!/usr/bin/env bash
# Makes the Debian packages from a configured and built tree:
#   bash scripts/make-debs.sh BUILD_DIR OUT_DIR
# CPack writes bolvander, bolvander-call and their -dbgsym packages. The
# -dbgsym packages are then completed as Debian makes them: their md5sums
# list the files by their paths in the package, and their documentation
# folder points to the package whose symbols they hold. The call tool's
# package loses the empty workstation folder CPack gives it.
set -euo pipefail
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! (cd "$work" && cpack -G DEB -B "$work/cpack" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
for package in "$work"/cpack/*.deb "$work"/cpack/*.ddeb; do
    name=$(basename "$package")
    case "$name" in
    *-dbgsym_*)
        tree=$work/tree
        rm -rf "$tree"
        dpkg-deb -R "$package" "$tree"
        owner=$(dpkg-deb -f "$package" Package)
        owner=${owner%-dbgsym}
        grep -q '^Source:' "$tree/DEBIAN/control" || sed -i '1i Source: bolvander' "$tree/DEBIAN/control"
        mkdir -p "$tree/usr/share/doc"
        ln -s "$owner" "$tree/usr/share/doc/$owner-dbgsym"
        (cd "$tree" && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs md5sum) \
            >"$tree/DEBIAN/md5sums"
        dpkg-deb --root-owner-group -Zxz -b "$tree" "$out/$name" >/dev/null
        ;;
    bolvander-call_*)
        # Nothing of the call tool lies in the workstation's folder, which
        # CPack creates empty in every package: empty folders go.
        tree=$work/tree
        rm -rf "$tree"
        dpkg-deb -R "$package" "$tree"
        find "$tree" -type d -empty -delete
        dpkg-deb --root-owner-group -Zxz -b "$tree" "$out/$name" >/dev/null
        ;;
    *)
        cp "$package" "$out/"
        ;;
    esac
done
ls -1 "$out"

#!/usr/bin/env bash
# Builds the Debian packages on Debian 12 or 13 and writes them into packages/:
# bolvander (the workstation program), bolvander-call (the call tool for the
# print server) and their -dbgsym packages with the debug symbols. Installs
# with apt whatever the build needs. A release build without tests and
# benchmarks, in build-package/.
#   BOLVANDER_MAINTAINER="Name <address>"  names the maintainer in the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/steps.sh
# What the release build needs, and what makes the packages.
bash scripts/install-deps.sh --program
bash scripts/install-deps.sh dpkg-dev file

maintainer=()
[ -n "${BOLVANDER_MAINTAINER:-}" ] && maintainer=("-DBOLVANDER_MAINTAINER=$BOLVANDER_MAINTAINER")
bash scripts/build.sh build-package -DBUILD_TESTING=OFF -DBOLVANDER_BENCH=OFF "${maintainer[@]}"
rm -rf packages
fresh_log package
step package "Making the packages in packages/" bash scripts/make-debs.sh build-package packages
ls -1 packages

"""Installation into a folder and the Debian package, as administrators roll it out."""

import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xmlrpc.client

from harness import free_port, port_open, wait_for

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
BUILD = os.environ.get("BOLVANDER_BUILD_DIR", os.path.join(ROOT, "build"))


def hardening_options(binary):
    """The checks of hardening-check that this release's tool chain cannot pass for the binary, each said
    with its reason."""
    skipped = {}
    # The C start files of Debian 12 and 13 carry no control-flow (CET) marks,
    # so no binary linked there shows them although -fcf-protection is on.
    skipped["--nocfprotection"] = "Debian's C start files carry no control-flow marks"
    usage = subprocess.run(["hardening-check", "--help"], capture_output=True, text=True).stdout
    if "--nobranchprotection" in usage and os.uname().machine == "x86_64":
        # Debian 13's hardening-check looks for arm64's branch protection on every machine.
        skipped["--nobranchprotection"] = "branch protection is arm64's; x86-64 has control-flow protection"
    imports = subprocess.run(["nm", "-D", binary], capture_output=True, text=True).stdout
    if not re.search(r" U __\w+_chk@", imports.replace("__stack_chk_fail@", "")):
        # gcc 14 proves every fortifiable call of the program in bounds and
        # calls the plain function; the fortify flag itself is checked here.
        with open(os.path.join(BUILD, "compile_commands.json"), encoding="utf-8") as f:
            commands = [c["command"] for c in json.load(f) if "/bench/" not in c["file"]]
        assert all("-D_FORTIFY_SOURCE=2" in c for c in commands), "a source is built without fortify"
        skipped["--nofortify"] = "every fortifiable call was validated at compile time"
    for option, reason in skipped.items():
        print("hardening-check %s %s: %s" % (option, os.path.basename(binary), reason))
    return list(skipped)


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bolvander-install-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def install(self, prefix):
        """Installs the build below the test's folder with that prefix; the program's folder, checked to hold
        the program, its configuration and the read-me."""
        env = dict(os.environ, DESTDIR=self.tmp)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        folder = os.path.join(self.tmp, prefix.lstrip("/"))
        self.assertEqual(sorted(os.listdir(folder)), ["bolvander", "bolvander.cfg", "liesmich"])
        return folder

    def test_installed_program_starts_with_the_example_configuration(self):
        folder = self.install("/opt/bolvander")
        self.assertTrue(os.access(os.path.join(self.tmp, "usr/bin/bolvander-call"), os.X_OK))
        with open(os.path.join(self.tmp, "etc/xdg/autostart/bolvander.desktop"), encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("Exec=/opt/bolvander/bolvander\n", entry)
        with open(os.path.join(folder, "bolvander.cfg"), encoding="utf-8") as f:
            example = f.read()
        for key in ("ClientIP", "Port", "poorman", "Balance Datei", "logDatei", "debug", "GHE-String",
                    "AlleErlauben", "Icon-Datei-Gruen", "Icon-Datei-Gelb", "Icon-Datei-Rot", "Menue", "Info",
                    "XPos", "YPos", "FontFarbe", "gruen", "gelb", "rot"):
            self.assertIn("\n%s=" % key, example)

        # The installed example as shipped, on a port of this test's own: port
        # 7654 may belong to a Bolvander that runs on this machine.
        port = free_port()
        self.assertIn("\nPort=7654\n", example)
        with open(os.path.join(folder, "bolvander.cfg"), "w", encoding="utf-8") as f:
            f.write(example.replace("\nPort=7654\n", "\nPort=%d\n" % port))
        program = subprocess.Popen([os.path.join(folder, "bolvander")], cwd="/",
                                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=self.tmp),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(lambda: port_open(port)))
            proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
            self.assertIs(proxy.nop(), True)
            self.assertIs(proxy.quitApplication(), True)
            self.assertEqual(program.wait(10), 0)
        finally:
            if program.poll() is None:
                program.kill()

    def test_another_prefix_moves_the_program_and_its_autostart_entry(self):
        self.install("/usr/local/bolvander")
        with open(os.path.join(self.tmp, "etc/xdg/autostart/bolvander.desktop"), encoding="utf-8") as f:
            self.assertIn("Exec=/usr/local/bolvander/bolvander\n", f.read())
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "opt")))

    def test_debian_packages(self):
        out = os.path.join(self.tmp, "packages")
        subprocess.run(["bash", os.path.join(ROOT, "scripts/make-debs.sh"), BUILD, out], check=True,
                       stdout=subprocess.DEVNULL)
        version = "1.82"
        self.assertEqual(sorted(os.listdir(out)), [
            "bolvander-call-dbgsym_%s_amd64.ddeb" % version, "bolvander-call_%s_amd64.deb" % version,
            "bolvander-dbgsym_%s_amd64.ddeb" % version, "bolvander_%s_amd64.deb" % version])
        workstation = os.path.join(out, "bolvander_%s_amd64.deb" % version)
        call_tool = os.path.join(out, "bolvander-call_%s_amd64.deb" % version)

        def listing(package):
            return subprocess.run(["dpkg", "-c", package], capture_output=True, text=True, check=True).stdout

        def field(package, name):
            return subprocess.run(["dpkg-deb", "-f", package, name], capture_output=True, text=True,
                                  check=True).stdout
        for package, present, absent in [
                (workstation, ["opt/bolvander/bolvander", "opt/bolvander/bolvander.cfg",
                               "opt/bolvander/liesmich",
                               "etc/xdg/autostart/bolvander.desktop", "usr/share/doc/bolvander/copyright",
                               "usr/share/doc/bolvander/changelog.gz", "usr/share/lintian/overrides/bolvander"],
                 ["opt/bolvander/bolvander-call"]),
                (call_tool, ["usr/bin/bolvander-call", "usr/share/man/man1/bolvander-call.1.gz",
                             "usr/share/doc/bolvander-call/copyright", "usr/share/doc/bolvander-call/changelog.gz"],
                 ["opt/bolvander/bolvander\n", "bolvander.cfg", "autostart"])]:
            files = listing(package)
            for path in present:
                self.assertIn("./%s\n" % path, files)
            for path in absent:
                self.assertNotIn(path, files)
        self.assertIn("qt6-wayland", field(workstation, "Recommends"))  # Wayland sessions without X
        depends = field(workstation, "Depends")
        for name in ("libqt6core6", "libqt6widgets6", "qt6-qpa-plugins"):
            self.assertIn(name, depends)
        # Built with LayerShellQt (Debian 13), the package needs its library.
        linked = subprocess.run(["readelf", "-d", os.path.join(BUILD, "bolvander")], capture_output=True,
                                text=True, check=True).stdout.lower()
        if "liblayershellqtinterface" in linked:
            self.assertIn("liblayershellqtinterface6", depends)
        # The call tool is for the print server: no GUI library.
        depends = field(call_tool, "Depends")
        self.assertIn("libqt6network6", depends)
        for name in ("libqt6gui", "libqt6widgets", "qpa", "libx", "libgl"):
            self.assertNotIn(name, depends)
        conffiles = subprocess.run(["dpkg-deb", "-I", workstation, "conffiles"], capture_output=True, text=True,
                                   check=True).stdout
        self.assertEqual(conffiles, "/opt/bolvander/bolvander.cfg\n/etc/xdg/autostart/bolvander.desktop\n")

        # Stripped and hardened binaries, their symbols in the -dbgsym packages.
        root = os.path.join(self.tmp, "root")
        for package in (workstation, call_tool):
            subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        binaries = [os.path.join(root, "opt/bolvander/bolvander"), os.path.join(root, "usr/bin/bolvander-call")]
        for binary in binaries:
            described = subprocess.run(["file", binary], capture_output=True, text=True, check=True).stdout
            self.assertIn(", stripped", described)
        self.assertIn(".debug", listing(os.path.join(out, "bolvander-dbgsym_%s_amd64.ddeb" % version)))
        if os.environ.get("BOLVANDER_HARDENED") != "1":
            return  # a sanitizer build is not what is shipped: no hardening or lintian verdict on it
        if shutil.which("hardening-check"):
            for binary in binaries:
                check = subprocess.run(["hardening-check", *hardening_options(binary), binary],
                                       capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stdout)
        if shutil.which("lintian"):
            packages = sorted(glob.glob(os.path.join(out, "*")))
            report = subprocess.run(["lintian", "--pedantic", "-I", *packages], capture_output=True, text=True)
            tags = [line for line in report.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
            self.assertEqual(tags, [])

if __name__ == "__main__":
    unittest.main()

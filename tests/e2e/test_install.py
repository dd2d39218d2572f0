"""Installation into a folder and the Debian package, as administrators roll it out."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest
import xmlrpc.client

from harness import port_open, wait_for

BUILD = os.environ.get("BOLVANDER_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bolvander-install-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_installed_program_starts_with_the_example_configuration(self):
        env = dict(os.environ, DESTDIR=self.tmp)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/opt/bolvander"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        folder = os.path.join(self.tmp, "opt/bolvander")
        self.assertEqual(sorted(os.listdir(folder)), ["bolvander", "bolvander-call", "bolvander.cfg"])
        with open(os.path.join(self.tmp, "etc/xdg/autostart/bolvander.desktop"), encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("Exec=/opt/bolvander/bolvander\n", entry)
        with open(os.path.join(folder, "bolvander.cfg"), encoding="utf-8") as f:
            example = f.read()
        for key in ("ClientIP", "Port", "poorman", "Balance Datei", "logDatei", "debug", "GHE-String",
                    "AlleErlauben", "Icon-Datei-Gruen", "Icon-Datei-Gelb", "Icon-Datei-Rot", "Menue", "Info",
                    "XPos", "YPos", "FontFarbe", "gruen", "gelb", "rot"):
            self.assertIn("\n%s=" % key, example)

        program = subprocess.Popen([os.path.join(folder, "bolvander")], cwd="/",
                                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=self.tmp),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(lambda: port_open(7654)))
            proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:7654")
            self.assertIs(proxy.nop(), True)
            self.assertIs(proxy.quitApplication(), True)
            self.assertEqual(program.wait(10), 0)
        finally:
            if program.poll() is None:
                program.kill()

    def test_debian_package(self):
        subprocess.run(["cpack", "-G", "DEB", "-B", self.tmp, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL, cwd=self.tmp)
        package = glob.glob(os.path.join(self.tmp, "bolvander_*.deb"))[0]
        listing = subprocess.run(["dpkg", "-c", package], capture_output=True, text=True, check=True).stdout
        for path in ("./opt/bolvander/bolvander\n", "./opt/bolvander/bolvander.cfg\n",
                     "./etc/xdg/autostart/bolvander.desktop\n", "./opt/bolvander/bolvander-call\n"):
            self.assertIn(path, listing)
        depends = subprocess.run(["dpkg-deb", "-f", package, "Depends"], capture_output=True, text=True,
                                 check=True).stdout
        for name in ("libqt6widgets6", "libqt6network6", "qt6-qpa-plugins"):
            self.assertIn(name, depends)
        conffiles = subprocess.run(["dpkg-deb", "-I", package, "conffiles"], capture_output=True, text=True,
                                   check=True).stdout
        self.assertIn("/opt/bolvander/bolvander.cfg", conffiles)


if __name__ == "__main__":
    unittest.main()

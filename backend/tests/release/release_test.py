#!/usr/bin/python3
"""Release tests on real builds: one version of Orveth updates itself to the next.

    release_test.py build       --source DIR --build DIR --next DIR --version V
    release_test.py self-update --source DIR --build DIR --next DIR --version V
    release_test.py deb         --source DIR --build DIR --next DIR --version V

build: configures a second tree (--next) like the current one (--build) but
with ORVETH_VERSION=V, and builds only what its bundle needs plus the bundle.
self-update: packs the current tree's bundle and installs it into a temporary
folder as a user would (tar -x); signs the next bundle with a minisign key made
now (with a password, through scripts/release/sign_release.py) and serves it
and its manifest from the loopback HTTPS server of the updater tests; then,
through the installed program itself: a tampered package and a package signed
with another key leave the installed files as they were; check_for_update
offers V; download_and_install reports progress and installs; the folder then
holds exactly the next bundle's files, and the program in it is V.
deb: makes the Debian package of the next tree with CPack and checks it with
dpkg-deb, desktop-file-validate, lintian and apt's dependency resolution.
"""
import argparse
import base64
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
# What a second tree takes over from the first, so that it builds the same way.
CARRIED = ("CMAKE_BUILD_TYPE", "CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER", "CMAKE_C_FLAGS",
           "CMAKE_CXX_FLAGS", "CMAKE_EXE_LINKER_FLAGS", "CMAKE_SHARED_LINKER_FLAGS",
           "ORVETH_WERROR", "ORVETH_TEST_BUILD")


def run(cmd, **kw):
    return subprocess.run([str(c) for c in cmd], check=True, **kw)


def cache_values(build):
    values = {}
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(("#", "//")) or "=" not in line or ":" not in line.split("=")[0]:
            continue
        key, value = line.split("=", 1)
        values[key.split(":")[0]] = value
    return values


def bundle_name(version):
    return f"orveth-{version}-linux-x86_64.tar.gz"


def snapshot(root):
    """Every path below root with its kind and contents (or link target)."""
    out = {}
    for path in sorted(root.rglob("*")):
        rel = str(path.relative_to(root))
        if path.is_symlink():
            out[rel] = "link:" + os.readlink(path)
        elif path.is_dir():
            out[rel] = "dir"
        else:
            digest = hashlib.sha256(path.read_bytes()).hexdigest()
            out[rel] = "file:%o:%s" % (path.stat().st_mode & 0o777, digest)
    return out


def make_pki(folder):
    folder.mkdir(parents=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    (folder / "server.ext").write_text(
        "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
        "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    run(["openssl", "req", "-x509", *ec, "-days", "2", "-subj", "/CN=Orveth Release Test CA",
         "-keyout", folder / "ca.key", "-out", folder / "ca.pem",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    run(["openssl", "req", *ec, "-subj", "/CN=orveth release test", "-keyout",
         folder / "server.key", "-out", folder / "server.csr"], **quiet)
    run(["openssl", "x509", "-req", "-days", "2", "-in", folder / "server.csr", "-CA",
         folder / "ca.pem", "-CAkey", folder / "ca.key", "-CAcreateserial", "-extfile",
         folder / "server.ext", "-out", folder / "server.pem"], **quiet)
    return folder


def make_key(folder, password):
    folder.mkdir(parents=True)
    run(["minisign", "-G", "-p", folder / "release.pub", "-s", folder / "release.key"],
        input=f"{password}\n{password}\n".encode(), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    return folder / "release.key", base64.b64encode((folder / "release.pub").read_bytes()).decode()


class Server:
    """The updater tests' loopback HTTPS server, on routes this test sets."""

    def __init__(self, folder, pki):
        self.routes = folder / "routes.json"
        self.log = folder / "requests.jsonl"
        self.set_routes({})
        self.process = subprocess.Popen(
            [sys.executable, ARGS.source / "backend/tests/updater/https_server.py", "--cert",
             pki / "server.pem", "--key", pki / "server.key", "--routes", self.routes, "--log",
             self.log], stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def set_routes(self, routes):
        self.routes.with_suffix(".next").write_text(json.dumps(routes))
        self.routes.with_suffix(".next").rename(self.routes)

    def user_agents(self):
        if not self.log.exists():
            return []
        return [json.loads(l)["user_agent"] for l in self.log.read_text().splitlines() if l]

    def stop(self):
        self.process.terminate()
        self.process.wait()


class SelfUpdate(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="orveth-release-test-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.current = self.dir / bundle_name("current")
        run(["bash", ARGS.source / "scripts/release/make-bundle.sh", ARGS.build, self.current],
            stdout=subprocess.DEVNULL)
        self.next = ARGS.next / "packages" / bundle_name(ARGS.version)
        self.assertTrue(self.next.exists(), f"{self.next}: run the build step first")
        self.pki = make_pki(self.dir / "pki")
        self.server = Server(self.dir, self.pki)
        self.addCleanup(self.server.stop)

    def unpack(self, archive, into):
        into.mkdir(parents=True, exist_ok=True)
        run(["tar", "-xzf", archive, "-C", into])
        return into / "Orveth"

    def publish(self, package, key, password):
        """Signs `package` with the release script and serves it with its manifest."""
        served = self.dir / "served" / bundle_name(ARGS.version)
        served.parent.mkdir(exist_ok=True)
        shutil.copyfile(package, served)
        env = dict(os.environ, ORVETH_MINISIGN_KEY=str(key), ORVETH_MINISIGN_PASSWORD=password)
        url = self.server.url("/" + served.name)
        run([sys.executable, ARGS.source / "scripts/release/sign_release.py", "--package", served,
             "--version", ARGS.version, "--url", url, "--notes", "The next version."],
            env=env, stdout=subprocess.DEVNULL)
        size = served.stat().st_size
        self.server.set_routes({
            "/releases/update.json": {"body_file": str(served.with_name("update.json"))},
            "/" + served.name: {"body_file": str(served), "chunks": [size // 3, size // 3, size],
                                "delay": 0.05},
        })
        return served

    def host(self, program, cmd, pubkey):
        """Runs the installed headless host on one request and returns its lines."""
        done = run([program, "--update-endpoint", self.server.url("/releases/update.json"),
                    "--update-pubkey", pubkey, "--update-ca-file", self.pki / "ca.pem"],
                   input=json.dumps({"id": 1, "cmd": cmd}).encode() + b"\n",
                   stdout=subprocess.PIPE, timeout=600)
        return [json.loads(line) for line in done.stdout.decode().splitlines()]

    def test_the_installed_version_updates_itself_to_the_next(self):
        key, pubkey = make_key(self.dir / "key", "correct horse")
        other_key, _ = make_key(self.dir / "other-key", "battery staple")
        apps = self.dir / "home" / "Apps"
        bundle = self.unpack(self.current, apps)
        self.assertTrue((bundle / ".orveth-bundle").is_file())
        installed = snapshot(bundle)
        program = bundle / "orveth-headless"

        # Refusals first: each leaves the installed files exactly as they were.
        tampered = self.dir / "tampered.tar.gz"
        data = bytearray(self.next.read_bytes())
        data[len(data) // 2] ^= 0x01
        tampered.write_bytes(data)
        for name, package, signing_key, error in (
                ("a tampered package", tampered, key, "The signature verification failed"),
                ("another key", self.next, other_key,
                 "The signature was created with a different key than the one provided")):
            served = self.publish(self.next, signing_key,
                                  "battery staple" if signing_key == other_key else "correct horse")
            shutil.copyfile(package, served)  # after signing: the signature stays the good one's
            lines = self.host(program, "download_and_install", pubkey)
            self.assertEqual(lines[-1], {"id": 1, "err": error}, name)
            self.assertEqual(snapshot(bundle), installed, name)
            self.assertEqual(sorted(p.name for p in apps.iterdir()), ["Orveth"], name)

        self.publish(self.next, key, "correct horse")
        self.assertEqual(self.host(program, "check_for_update", pubkey),
                         [{"id": 1, "ok": ARGS.version}])
        lines = self.host(program, "download_and_install", pubkey)
        self.assertEqual(lines[-1], {"id": 1, "ok": None})
        progress = [line["payload"] for line in lines[:-1]]
        self.assertTrue(all(line.get("event") == "update_progress" for line in lines[:-1]))
        self.assertTrue(progress and progress == sorted(progress) and progress[-1] == 100, progress)

        expected = snapshot(self.unpack(self.next, self.dir / "expected"))
        self.assertEqual(snapshot(bundle), expected)
        self.assertEqual(sorted(p.name for p in apps.iterdir()), ["Orveth"])

        # The program now in the bundle is the next version: it names itself so
        # to the release server and finds nothing newer than itself.
        self.assertEqual(self.host(program, "check_for_update", pubkey), [{"id": 1, "ok": None}])
        agents = self.server.user_agents()
        self.assertEqual(agents[0], "orveth-updater/" + cache_values(ARGS.build)["ORVETH_VERSION"])
        self.assertEqual(agents[-1], "orveth-updater/" + ARGS.version)
        if (bundle / "orveth-cli").exists():
            shown = run([bundle / "orveth-cli", "--version"], stdout=subprocess.PIPE).stdout
            self.assertIn(ARGS.version, shown.decode())


class DebianPackage(unittest.TestCase):
    def test_the_package_is_complete_and_installable(self):
        out = ARGS.next / "packages"
        run(["cpack", "-G", "DEB", "--config", ARGS.next / "CPackConfig.cmake", "-B", out],
            stdout=subprocess.DEVNULL)
        deb = out / f"orveth_{ARGS.version}_amd64.deb"
        self.assertTrue(deb.exists())
        contents = run(["dpkg-deb", "--contents", deb], stdout=subprocess.PIPE).stdout.decode()
        files = {line.split()[-1].lstrip(".") for line in contents.splitlines()}
        for program in ("orveth", "orveth-cli", "orveth-headless"):
            self.assertIn("/usr/bin/" + program, files)
        self.assertTrue({"/usr/share/man/man1/orveth-cli.1", "/usr/share/man/man1/orveth-cli.1.gz"} & files)
        self.assertIn("/usr/share/applications/orveth.desktop", files)
        self.assertNotIn("/usr/bin/.orveth-bundle", files)
        for size in ("32x32", "128x128", "256x256"):
            self.assertIn(f"/usr/share/icons/hicolor/{size}/apps/orveth.png", files)
        depends = run(["dpkg-deb", "--field", deb, "Depends"], stdout=subprocess.PIPE).stdout
        for library in (b"libcurl4", b"libsodium23", b"libarchive13"):
            self.assertIn(library, depends)

        with tempfile.TemporaryDirectory() as root:
            run(["dpkg-deb", "--extract", deb, root])
            run(["desktop-file-validate", pathlib.Path(root) / "usr/share/applications/orveth.desktop"])

        lint = subprocess.run(["lintian", "--fail-on", "error", deb], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        self.assertEqual(lint.returncode, 0, lint.stdout.decode())
        # apt resolves every Depends against the Debian 12 archive it knows.
        apt = subprocess.run(["apt-get", "install", "--simulate", "--no-install-recommends", deb],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(apt.returncode, 0, apt.stdout.decode())
        self.assertIn("Inst orveth", apt.stdout.decode())


def build_next():
    cache = cache_values(ARGS.build)
    carried = [f"-D{key}={cache[key]}" for key in CARRIED if key in cache]
    run(["cmake", "-S", ARGS.source, "-B", ARGS.next, "-G", "Ninja",
         f"-DORVETH_VERSION={ARGS.version}", *carried], stdout=subprocess.DEVNULL)
    # The bundle's programs, and the man page the .deb carries beside them.
    run(["cmake", "--build", ARGS.next, "--target", "bundle", "orveth-cli-man",
         "-j", str(os.cpu_count() or 2)])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("step", choices=("build", "self-update", "deb"))
    for option in ("--source", "--build", "--next"):
        parser.add_argument(option, required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    ARGS = parser.parse_args()
    if ARGS.step == "build":
        build_next()
        return 0
    test = SelfUpdate if ARGS.step == "self-update" else DebianPackage
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(test))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

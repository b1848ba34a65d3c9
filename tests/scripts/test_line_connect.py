#!/usr/bin/python3
"""--line=connect:HOST:PORT as a host that offers the door a port uses it:
the host listens on a free loopback port and starts the door, which connects
there itself; the caller's whole call then runs over that connection. A port
where nothing listens ends the door at once with a message naming it.

A host named by a name whose name server never answers: the lookup counts
within the connection's 10 seconds, and the host's SIGTERM or SIGHUP ends
the door at once at any point of it. The name server is a UDP socket that
is bound and never read, on 127.0.0.1 in a network namespace of the test's
own, named by an /etc/resolv.conf that only the test's mount namespace sees
(as root; otherwise those tests are skipped). No real name server is asked.

    test_line_connect.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_dialogue  # noqa: E402
from test_dialogue import DoorHome  # noqa: E402


class Connect(unittest.TestCase):
    def setUp(self):
        self.home = DoorHome()
        self.door = None

    def tearDown(self):
        if self.door:
            if self.door.poll() is None:
                self.door.kill()
                self.door.wait()
            self.door.stderr.close()
        self.home.cleanup()

    def start(self, port):
        self.door = subprocess.Popen(
            [test_dialogue.BINARY, "--home=" + self.home.home,
             "--line=connect:127.0.0.1:%d" % port, self.home.drop],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def test_the_call_runs_over_the_connection_the_door_makes(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            listener.settimeout(10)
            self.start(listener.getsockname()[1])
            connection, _ = listener.accept()
        with connection:
            received = b""

            def wait_for(text, timeout=10):
                nonlocal received
                deadline = time.monotonic() + timeout
                while text not in received:
                    self.assertLess(time.monotonic(), deadline, "never got %r" % text)
                    ready, _, _ = select.select([connection], [], [], 0.1)
                    if ready:
                        data = connection.recv(65536)
                        self.assertTrue(data, "the door hung up before %r" % text)
                        received += data
                received = received[received.index(text) + len(text):]

            wait_for(b"Exit to BBS")
            connection.sendall(b"2")
            wait_for(b"Exit to main menu")
            connection.sendall(b"1")
            wait_for(b"Exit to BBS")
            connection.sendall(b"1")
            wait_for(b"Thank you for using the Quorix Areafix door by")
            self.assertEqual(self.door.wait(10), 0)
            # The door's end is the end of the connection.
            connection.settimeout(5)
            while connection.recv(65536):
                pass

    def test_nothing_listening_is_a_clear_error(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.start(port)
        _, error = self.door.communicate(timeout=10)
        self.assertEqual(self.door.returncode, 0)
        self.assertIn(b"cannot connect to 127.0.0.1:%d: Connection refused" % port, error)


# The door's own limit, and what a signal may take to end it.
CONNECT_LIMIT = 10.0
SIGNAL_BOUND = 1.0
# The resolver would wait far longer than the door's limit.
RESOLV_CONF = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"
# Inside the namespaces: the silent name server, then the door in its place.
SILENT_SERVER = """
import os, socket, sys
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("127.0.0.1", 53))
os.set_inheritable(server.fileno(), True)
os.execv(sys.argv[1], sys.argv[1:])
"""
CANNOT_SET_UP = 97


def threads(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            return next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    except (OSError, StopIteration):
        return 0


class SilentNameServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("not root: no network namespace of the test's own")
        for program, package in (("unshare", "util-linux"), ("ip", "iproute2")):
            if shutil.which(program) is None:
                raise unittest.SkipTest("%s is not installed (Debian package %s)" %
                                        (program, package))

    def setUp(self):
        self.home = DoorHome()
        self.work = tempfile.mkdtemp(prefix="echoreq-resolv-")
        self.resolv = os.path.join(self.work, "resolv.conf")
        with open(self.resolv, "w") as f:
            f.write(RESOLV_CONF)
        self.door = None

    def tearDown(self):
        if self.door and self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        self.home.cleanup()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self):
        setup = ('ip link set lo up && mount --bind "$0" /etc/resolv.conf '
                 '|| exit %d; exec "$@"' % CANNOT_SET_UP)
        self.door = subprocess.Popen(
            ["unshare", "--net", "--mount", "sh", "-c", setup, self.resolv,
             "/usr/bin/python3", "-c", SILENT_SERVER, test_dialogue.BINARY,
             "--home=" + self.home.home, "--line=connect:door.example:2323", self.home.drop],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # Once the door has its second thread, the lookup is under way.
        deadline = time.monotonic() + 3
        while threads(self.door.pid) < 2 and time.monotonic() < deadline:
            if self.door.poll() is not None:
                break
            time.sleep(0.01)
        if self.door.poll() == CANNOT_SET_UP:
            self.skipTest("no network and mount namespace of the test's own: " +
                          self.door.stderr.read().decode(errors="replace"))
        self.assertIsNone(self.door.poll(), "the door ended before its lookup")

    def finish(self, started, timeout):
        _, error = self.door.communicate(timeout=timeout)
        took = time.monotonic() - started
        self.assertEqual(self.door.returncode, 0)
        return took, error

    def test_a_signal_during_the_lookup_ends_the_door_at_once(self):
        for signo in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal.Signals(signo).name):
                self.start()
                time.sleep(0.5)
                sent = time.monotonic()
                self.door.send_signal(signo)
                took, error = self.finish(sent, 40)
                print("%s during the lookup: the door ended %.3f s after it" %
                      (signal.Signals(signo).name, took))
                self.assertLess(took, SIGNAL_BOUND)
                self.assertIn(b"cannot connect to door.example:2323: given up at the host's "
                              b"signal", error)

    def test_the_lookup_counts_within_the_connections_limit(self):
        started = time.monotonic()
        self.start()
        took, error = self.finish(started, 40)
        print("no answer from the name server: the door ended after %.3f s" % took)
        self.assertGreater(took, CONNECT_LIMIT - 1)
        self.assertLess(took, CONNECT_LIMIT + 2)
        self.assertIn(b"cannot connect to door.example:2323: no answer from the name service "
                      b"within 10 seconds", error)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: test_line_connect.py ECHOREQ_BINARY [SOURCE_DIR]")
    test_dialogue.BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()

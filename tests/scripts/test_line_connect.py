#!/usr/bin/python3
"""--line=connect:HOST:PORT as a host that offers the door a port uses it:
the host listens on a free loopback port and starts the door, which connects
there itself; the caller's whole call then runs over that connection. A port
where nothing listens ends the door at once with a message naming it.

    test_line_connect.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import select
import socket
import subprocess
import sys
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


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: test_line_connect.py ECHOREQ_BINARY [SOURCE_DIR]")
    test_dialogue.BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()

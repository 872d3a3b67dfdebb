#!/usr/bin/env python3
"""A time-stamp authority on loopback for the signing tests: answers each RFC 3161 request that
is POSTed to it with `openssl ts -reply`, signed by the certificate and key it is given.

    signing_tsa.py FOLDER CERT KEY

FOLDER holds its openssl configuration and serial number; the port it listens on, chosen by the
system, is written as one line to standard output once it listens, which is then closed, so that
the caller reads the port, or the end, as the event it waits for. It serves until it is ended by
a signal."""
import http.server
import os
import subprocess
import sys
import tempfile

folder, cert, key = sys.argv[1:4]
config = os.path.join(folder, "tsa.cnf")
with open(os.path.join(folder, "tsa.serial"), "w") as serial:
    serial.write("01\n")
with open(config, "w") as out:
    out.write(f"""[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder}/tsa.serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_alg = sha256
""")


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory(dir=folder) as work:
            request = os.path.join(work, "request.tsq")
            reply = os.path.join(work, "reply.tsr")
            with open(request, "wb") as f:
                f.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile",
                                   request, "-signer", cert, "-inkey", key, "-out", reply],
                                  capture_output=True)
            if made.returncode != 0:
                self.send_error(500, made.stderr.decode(errors="replace")[:200])
                return
            with open(reply, "rb") as f:
                answer = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
print(server.server_address[1], flush=True)
sys.stdout.close()
os.close(1)
server.serve_forever()

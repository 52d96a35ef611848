"""A real SMTP server on loopback for the host's mail tests (run with /usr/bin/python3).

Listeners, all on 127.0.0.1, printed as one JSON line on stdout once they accept connections:
  starttls  plain port offering STARTTLS; login only after it
  implicit  port 465 (when it can be bound), TLS from the first byte
  plain     no TLS at all; login allowed (the client is on this machine)
  badquit   like plain, but QUIT is answered with a failure
Every accepted message is written to OUTDIR as N.eml (the bytes as received) and N.json
(envelope and session facts). Recipients starting with "abgelehnt" are refused.
Usage: smtp_server.py OUTDIR CERT KEY USER PASSWORD
"""
import json
import os
import socket
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

outdir, cert, key, user, password = sys.argv[1:6]
count = 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Handler:
    def __init__(self, name, fail_quit=False):
        self.name = name
        self.fail_quit = fail_quit

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("abgelehnt"):
            return "550 5.1.1 Empfaenger unbekannt"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        base = os.path.join(outdir, str(count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({
                "listener": self.name,
                "mailFrom": envelope.mail_from,
                "rcptTos": envelope.rcpt_tos,
                "tls": server.transport.get_extra_info("ssl_object") is not None,
                "authenticated": bool(session.authenticated),
                "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None,
            }, f)
        return "250 Message accepted"

    async def handle_QUIT(self, server, session, envelope):
        return "421 4.3.0 Abbruch beim Abmelden" if self.fail_quit else "221 Bye"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
        and auth_data.password.decode() == password
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


def tls_context():
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


def start(name, port, **kwargs):
    handler = Handler(name, fail_quit=name == "badquit")
    c = Controller(handler, hostname="127.0.0.1", port=port, authenticator=authenticator, data_size_limit=None,
                   server_hostname="localhost", **kwargs)
    c.start()
    return c


controllers = {
    "starttls": start("starttls", free_port(), tls_context=tls_context()),
    "plain": start("plain", free_port(), auth_require_tls=False),
    "badquit": start("badquit", free_port(), auth_require_tls=False),
}
try:
    # Offers STARTTLS too: a client that wrongly sent it inside TLS would fail. The server does
    # not count implicit TLS as encryption for AUTH, hence auth_require_tls=False.
    controllers["implicit"] = start("implicit", 465, ssl_context=tls_context(), tls_context=tls_context(),
                                    auth_require_tls=False)
except OSError:
    pass
print(json.dumps({name: c.port for name, c in controllers.items()}), flush=True)
try:
    while True:
        time.sleep(3600)
except KeyboardInterrupt:
    pass
finally:
    for c in controllers.values():
        c.stop()

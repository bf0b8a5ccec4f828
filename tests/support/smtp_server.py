#!/usr/bin/python3
"""A real SMTP server for tests (aiosmtpd) on 127.0.0.1.

Every accepted message is written to OUTDIR as <n>.json: the envelope, whether the session was
encrypted and authenticated, and the message text. OUTDIR/ready appears once the server accepts
connections. Runs until it is terminated.
"""
import argparse
import json
import logging
import os
import signal
import ssl
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Handler:
    def __init__(self, outdir, reject, drop_first_mail):
        self.outdir = outdir
        self.reject = set(reject)
        self.drop_first_mail = drop_first_mail
        self.lock = threading.Lock()
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.drop_first_mail:
            # Behaves like a server whose idle limit hit just as the client starts a message.
            self.drop_first_mail = False
            server.transport.abort()
            return "421 4.4.2 closing connection"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.reject:
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
            "authenticated": bool(session.authenticated),
            "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else "",
            "data": envelope.content.decode("utf-8", errors="replace"),
        }
        path = os.path.join(self.outdir, f"{n}.json")
        with open(path + ".tmp", "w", encoding="utf-8") as out:
            json.dump(record, out)
        os.rename(path + ".tmp", path)
        return "250 Message accepted for delivery"


def main():
    # Only the accepted messages matter; keep the library's notices out of the test output.
    warnings.simplefilter("ignore")
    logging.disable(logging.CRITICAL)
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--reject", action="append", default=[])
    parser.add_argument("--drop-first-mail", action="store_true")
    args = parser.parse_args()

    handler = Handler(args.outdir, args.reject, args.drop_first_mail)
    kwargs = {}
    context = None
    if args.tls != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    if args.tls == "starttls":
        kwargs.update(tls_context=context, require_starttls=True)
    if args.user:
        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
                  and auth_data.password.decode() == args.password)
            return AuthResult(success=ok, handled=False)
        kwargs.update(authenticator=authenticator, auth_required=True, auth_require_tls=args.tls == "starttls")
    controller = Controller(handler, hostname="127.0.0.1", port=args.port,
                            ssl_context=context if args.tls == "implicit" else None, **kwargs)
    controller.start()
    with open(os.path.join(args.outdir, "ready"), "w"):
        pass
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()

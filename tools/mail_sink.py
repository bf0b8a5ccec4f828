#!/usr/bin/python3
"""MailSink: the quick start's mailbox, an SMTP server on the loopback interface that keeps every
mail it accepts as a file (aiosmtpd).

Each mail becomes <outdir>/<UTC time>-<n>.eml, the message as received (headers and body), readable
with any mail program or text viewer. It accepts any sender and recipient and asks for no login:
it listens on 127.0.0.1 only. Runs until SIGINT or SIGTERM, or until the process that started it
ends.
"""
import argparse
import ctypes
import datetime
import logging
import os
import signal
import threading
import warnings

from aiosmtpd.controller import Controller


class KeepAsFiles:
    def __init__(self, outdir):
        self.outdir = outdir
        self.lock = threading.Lock()
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
        path = os.path.join(self.outdir, f"{stamp}-{n:04d}.eml")
        # Written beside it and renamed, so a reader never sees half a mail.
        with open(path + ".tmp", "wb") as out:
            out.write(envelope.original_content or envelope.content)
        os.rename(path + ".tmp", path)
        return "250 Message accepted for delivery"


def end_with_parent():
    # PR_SET_PDEATHSIG: SIGTERM when the quick start that started it ends.
    try:
        ctypes.CDLL(None).prctl(1, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def main():
    warnings.simplefilter("ignore")
    logging.disable(logging.CRITICAL)
    parser = argparse.ArgumentParser(
        description="MailSink: the quick start's mailbox; keeps every mail sent to it as a file under OUTDIR")
    parser.add_argument("--port", type=int, default=2525, help="port on 127.0.0.1 (default 2525)")
    parser.add_argument("--outdir", default="data/mail", help="folder of the mail files (default data/mail)")
    args = parser.parse_args()
    end_with_parent()
    os.makedirs(args.outdir, exist_ok=True)
    controller = Controller(KeepAsFiles(args.outdir), hostname="127.0.0.1", port=args.port)
    try:
        controller.start()
    except OSError as error:
        raise SystemExit(f"MailSink: cannot listen on 127.0.0.1:{args.port}: {error}")
    print(f"MailSink: listening on 127.0.0.1:{args.port}, mails go to {args.outdir}/", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()

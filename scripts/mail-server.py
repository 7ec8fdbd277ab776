#!/usr/bin/python3
"""A local SMTP server for the demo and the tests of Kavrel Alerts.

It speaks like the mail relay of an installation: STARTTLS is required before
anything else, and AUTH LOGIN (PLAIN is not offered) with one account; it
takes addresses in UTF-8 (SMTPUTF8) as current relays do. Every message it
accepts is kept raw in a folder, one file per message:

    NNNNNN.json  the envelope: {"mail_from": ..., "rcpt_tos": [...],
                 "mail_options": [...]} (the MAIL FROM parameters)
    NNNNNN.eml   the message as received (written last, complete when seen)

Once it listens it prints one line on standard output, "ready PORT", and
nothing more there; everything else goes to standard error.

Modes for tests of failures:
    --no-tls      offers no STARTTLS at all
    --silent      accepts connections and never says a word
    --plain-only  offers AUTH PLAIN and not LOGIN (otherwise as usual)
    --no-smtputf8 takes ASCII addresses only, as older relays (otherwise as usual)

With --until-stdin-closes it also ends when its standard input closes: a test
that starts it keeps that pipe, so a server never outlives a test that died.

Run it with Debian's interpreter, /usr/bin/python3, which has aiosmtpd.
"""

import argparse
import asyncio
import email
import email.policy
import hmac
import html
import itertools
import json
import logging
import os
import re
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0: any free port (printed)")
    parser.add_argument("--cert", help="server certificate chain (PEM)")
    parser.add_argument("--key", help="server private key (PEM)")
    parser.add_argument("--user", help="the one account's user name")
    parser.add_argument("--password-file", help="file holding the account's password")
    parser.add_argument("--messages", help="folder that keeps every message")
    parser.add_argument(
        "--refuse-domain",
        action="append",
        default=[],
        help="refuse recipients of this domain with 550 (repeatable)",
    )
    parser.add_argument(
        "--show-passwords",
        action="store_true",
        help="print each account e-mail's address and password, and the text of any other e-mail, on standard error",
    )
    parser.add_argument(
        "--plain-only",
        action="store_true",
        help="offer the PLAIN authentication only, not LOGIN",
    )
    parser.add_argument(
        "--no-smtputf8",
        action="store_true",
        help="do not offer SMTPUTF8: addresses in ASCII only",
    )
    parser.add_argument(
        "--until-stdin-closes",
        action="store_true",
        help="end when standard input closes (the program that started it ended)",
    )
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--no-tls", action="store_true")
    mode.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    if not args.silent and not args.no_tls and not (args.cert and args.key):
        parser.error("--cert and --key are needed unless --no-tls or --silent")
    if not args.silent and not args.messages:
        parser.error("--messages is needed unless --silent")
    return args


def log(text):
    print(f"mail-server: {text}", file=sys.stderr, flush=True)


class Authenticator:
    def __init__(self, user, password_file):
        self.user = (user or "").encode()
        self.password = b""
        if password_file:
            with open(password_file, "rb") as file:
                self.password = file.read().strip()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (
            bool(self.user)
            and isinstance(auth_data, LoginPassword)
            and hmac.compare_digest(auth_data.login, self.user)
            and hmac.compare_digest(auth_data.password, self.password)
        )
        # A refusal must leave the reply to aiosmtpd (handled=False), or the
        # client never hears the 535 and waits.
        return AuthResult(success=True) if ok else AuthResult(success=False, handled=False)


class Keeper:
    def __init__(self, folder, refuse_domains, show_passwords):
        self.folder = folder
        self.refuse_domains = {domain.lower() for domain in refuse_domains}
        self.show_passwords = show_passwords
        os.makedirs(folder, exist_ok=True)
        existing = [int(name[:-4]) for name in os.listdir(folder) if re.fullmatch(r"\d+\.eml", name)]
        self.counter = itertools.count(max(existing, default=0) + 1)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        domain = address.rpartition("@")[2].lower()
        if domain in self.refuse_domains:
            return "550 5.1.1 Recipient address rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        # Several servers may keep their messages in one folder (the tests
        # start extra ones): a number is taken by creating its envelope, and a
        # number another server took already is skipped, never overwritten.
        while True:
            base = os.path.join(self.folder, f"{next(self.counter):06d}")
            try:
                file = open(base + ".json", "x", encoding="utf-8")
                break
            except FileExistsError:
                continue
        with file:
            json.dump(
                {
                    "mail_from": envelope.mail_from,
                    "rcpt_tos": envelope.rcpt_tos,
                    "mail_options": envelope.mail_options,
                },
                file,
            )
        # Written under another name first: a reader never sees half a message.
        with open(base + ".eml.part", "wb") as file:
            file.write(envelope.original_content)
        os.replace(base + ".eml.part", base + ".eml")
        if self.show_passwords:
            show_credentials(envelope, base + ".eml")
        return "250 Message accepted for delivery"


def show_credentials(envelope, path):
    """Tells the newcomer of the demo what the account e-mail says."""
    message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
    body = message.get_body(preferencelist=("html",))
    text = body.get_content() if body is not None else ""
    found = {}
    for line in text.splitlines():
        for label in ("Email:", "Password:"):
            if line.startswith(label) and line.endswith("<br>"):
                found[label] = html.unescape(line[len(label) : -len("<br>")])
    to = ", ".join(envelope.rcpt_tos)
    if "Password:" in found:
        print(
            f"\n  Account e-mail for {found.get('Email:', to)}\n"
            f"    password: {found['Password:']}\n"
            f"    kept in:  {path}\n",
            file=sys.stderr,
            flush=True,
        )
    elif message.get_body(preferencelist=("plain",)) is not None:
        # Any other e-mail (an expiry alert): its subject and its text.
        plain = message.get_body(preferencelist=("plain",)).get_content()
        lines = "".join(f"    {line}\n" for line in plain.strip().splitlines())
        print(
            f"\n  E-mail for {to}: {message['subject']}\n{lines}    kept in:  {path}\n",
            file=sys.stderr,
            flush=True,
        )
    else:
        log(f"message for {to} kept in {path}")


async def silent(reader, writer):
    # Accept and say nothing until the client gives up.
    try:
        while await reader.read(4096):
            pass
    finally:
        writer.close()


async def stdin_closed(loop):
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while await reader.read(4096):
        pass


async def main():
    args = parse_args()
    # aiosmtpd warns about its own legacy fields on every login: only errors.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    loop = asyncio.get_running_loop()
    if args.silent:
        server = await asyncio.start_server(silent, args.host, args.port)
    else:
        tls = None
        if not args.no_tls:
            tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            tls.load_cert_chain(args.cert, args.key)
        keeper = Keeper(args.messages, args.refuse_domain, args.show_passwords)
        authenticator = Authenticator(args.user, args.password_file)

        def connection():
            return SMTP(
                keeper,
                hostname="kavrel-mail.localhost",
                tls_context=tls,
                require_starttls=tls is not None,
                auth_required=tls is not None,
                auth_require_tls=tls is not None,
                auth_exclude_mechanism=["LOGIN"] if args.plain_only else ["PLAIN"],
                enable_SMTPUTF8=not args.no_smtputf8,
                authenticator=authenticator,
                loop=loop,
            )

        server = await loop.create_server(connection, args.host, args.port)
    port = server.sockets[0].getsockname()[1]
    print(f"ready {port}", flush=True)
    async with server:
        if args.until_stdin_closes:
            await stdin_closed(loop)
        else:
            await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass

#!/usr/bin/env python3
"""Writes the seed inputs of velk_fuzz_handshake into tests/fuzz/corpus-handshake.

Each seed is one option byte (see HandshakeFuzzer.cpp) followed by what a
server sends: greeting, security step, ServerInit and, for the ones that get
through, a first FramebufferUpdate. The files are checked in; run this again
after changing a seed here (python3 tests/fuzz/make-handshake-seeds.py).
Regression inputs found by fuzzing are checked in next to them under names
starting with "regression-", and this script leaves those alone.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus-handshake")

# Option bits of the first input byte.
PASSWORD_SET = 0x01
CALLBACK_CANCELS = 0x02
TRUE_COLOR = 0x04
HEXTILE = 0x08
RRE = 0x10
COPYRECT = 0x20
CLIPBOARD = 0x40

# A first stream byte choosing encryption (see HandshakeFuzzer.cpp).
PREFER = b"\xf1"
REQUIRE = b"\xf2"

ALL_ENCODINGS = TRUE_COLOR | HEXTILE | RRE | COPYRECT


def u8(i):
    return struct.pack(">B", i)


def u16(i):
    return struct.pack(">H", i)


def u32(i):
    return struct.pack(">I", i)


def text(s):
    b = s.encode("latin-1")
    return u32(len(b)) + b


def greeting(version):
    return b"RFB " + version + b"\n"


def server_init(width=32, height=16, name=b"fuzz desktop", name_length=None):
    # 32 bits per pixel, depth 24, little-endian true colour, 8 bits a channel.
    fmt = bytes([32, 24, 0, 1]) + u16(255) * 3 + bytes([16, 8, 0]) + bytes(3)
    length = len(name) if name_length is None else name_length
    return u16(width) + u16(height) + fmt + u32(length) + name


def raw_update(width=2, height=2):
    # FramebufferUpdate with one Raw rectangle at the origin, in the client's
    # 32-bit true-colour format.
    pixels = bytes((i * 37) & 0xFF for i in range(width * height * 4))
    return u8(0) + u8(0) + u16(1) + u16(0) + u16(0) + u16(width) + u16(height) + u32(0) + pixels


def hextile_update():
    # One 16 x 16 Hextile tile: background, foreground and two coloured
    # subrectangles.
    tile = u8(0x02 | 0x04 | 0x08 | 0x10) + u32(0xFF102030) + u32(0xFF405060) + u8(2)
    tile += u32(0xFFFF0000) + u8(0x11) + u8(0x33) + u32(0xFF00FF00) + u8(0x88) + u8(0x10)
    return u8(0) + u8(0) + u16(1) + u16(0) + u16(0) + u16(16) + u16(16) + u32(5) + tile


# The 1024-bit prime of Oakley group 2 (RFC 2409), as macOS sends it.
OAKLEY2 = bytes.fromhex(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF")


def ard_parameters(key_length=128, prime=OAKLEY2, public=None):
    # Generator, key length, prime and the server's public key.
    if public is None:
        public = bytes(len(prime) - 1) + b"\x05"
    return u16(2) + u16(key_length) + prime + public


def mslogon_parameters(modulus=(1 << 64) - 59, public=7):
    return struct.pack(">QQQ", 5, modulus, public)


def rsa_key(bits=2048, exponent=65537):
    # An odd modulus with its top bit set, and the exponent, each as long
    # as the key.
    size = (bits + 7) // 8
    modulus = b"\xc5" + bytes(i % 251 for i in range(size - 2)) + b"\x01"
    return u32(bits) + modulus + exponent.to_bytes(size, "big")


CHALLENGE = bytes(range(16))
OK = u32(0)
FAILED = u32(1)

SEEDS = {
    # Version exchange.
    "v33-none": (0, greeting(b"003.003") + u32(1) + server_init() + raw_update()),
    "v37-none": (ALL_ENCODINGS, greeting(b"003.007") + u8(1) + u8(1) + server_init() + raw_update()),
    "v38-none": (ALL_ENCODINGS, greeting(b"003.008") + u8(2) + u8(2) + u8(1) + OK + server_init() + hextile_update()),
    "v35-spoken-as-33": (0, greeting(b"003.005") + u32(1) + server_init() + raw_update()),
    "unknown-version-crlf": (0, b"RFB 004.001\r\n" + u8(1) + u8(1) + OK + server_init() + raw_update()),
    "not-rfb-greeting": (0, b"HTTP/1.1 400 Bad Request\r\n\r\n"),
    "greeting-without-line-feed": (0, b"RFB 003.008"),
    # Security None refused by a 3.8 server.
    "v38-none-refused": (0, greeting(b"003.008") + u8(1) + u8(1) + FAILED),
    # VNC Authentication.
    "v33-vnc-ok": (PASSWORD_SET, greeting(b"003.003") + u32(2) + CHALLENGE + OK + server_init() + raw_update()),
    "v37-vnc-ok-prompted": (ALL_ENCODINGS, greeting(b"003.007") + u8(1) + u8(2) + CHALLENGE + OK + server_init()
                            + raw_update()),
    "v38-vnc-ok": (PASSWORD_SET | CLIPBOARD, greeting(b"003.008") + u8(2) + u8(16) + u8(2) + CHALLENGE + OK
                   + server_init() + u8(3) + bytes(3) + text("clip")),
    "v38-vnc-failed-reason": (PASSWORD_SET, greeting(b"003.008") + u8(1) + u8(2) + CHALLENGE + FAILED
                              + text("Authentication failed")),
    "v37-vnc-failed": (0, greeting(b"003.007") + u8(1) + u8(2) + CHALLENGE + FAILED),
    "v38-vnc-prompt-cancelled": (CALLBACK_CANCELS, greeting(b"003.008") + u8(1) + u8(2) + CHALLENGE + OK
                                 + server_init()),
    # MD5 hash authentication.
    "v38-md5-ok": (0, greeting(b"003.008") + u8(2) + u8(2) + u8(21) + text("md5-challenge-16b") + OK
                   + server_init() + raw_update()),
    "v33-md5-ok": (PASSWORD_SET, greeting(b"003.003") + u32(21) + text("0123456789abcdef") + OK + server_init()
                   + raw_update()),
    "v38-md5-failed-reason": (0, greeting(b"003.008") + u8(1) + u8(21) + text("sixteen-byte-chal") + FAILED
                              + text("Wrong password")),
    # A challenge under 16 bytes is refused before the password is used.
    "v38-md5-short-challenge": (0, greeting(b"003.008") + u8(1) + u8(21) + text("x") + FAILED
                                + text("Wrong password")),
    # Refused connections and types this client does not speak.
    "v38-empty-list-reason": (0, greeting(b"003.008") + u8(0) + text("Too many security failures")),
    "v37-empty-list-no-reason": (0, greeting(b"003.007") + u8(0) + u32(0)),
    "v33-refused": (0, greeting(b"003.003") + u32(0) + text("refused")),
    "v38-unknown-types": (0, greeting(b"003.008") + u8(3) + u8(16) + u8(18) + u8(19)),
    # VeNCrypt up to the TLS handshake.
    "vencrypt-prefer-x509": (0, PREFER + greeting(b"003.008") + u8(2) + u8(2) + u8(19) + u8(0) + u8(2) + u8(0)
                             + u8(4) + u32(257) + u32(258) + u32(262) + u32(261) + u8(1) + b"\x16\x03\x03\x00\x04abcd"),
    "vencrypt-require-v37-refused-subtype": (0, REQUIRE + greeting(b"003.007") + u8(1) + u8(19) + u8(0) + u8(2)
                                             + u8(0) + u8(1) + u32(257) + u8(0)),
    "vencrypt-bad-version": (0, PREFER + greeting(b"003.008") + u8(1) + u8(19) + u8(0) + u8(1)),
    "vencrypt-version-refused": (0, REQUIRE + greeting(b"003.008") + u8(1) + u8(19) + u8(0) + u8(2) + u8(1)),
    "vencrypt-no-subtypes": (0, REQUIRE + greeting(b"003.008") + u8(1) + u8(19) + u8(0) + u8(2) + u8(0) + u8(0)),
    "vencrypt-require-without-19": (0, REQUIRE + greeting(b"003.008") + u8(2) + u8(1) + u8(2)),
    "vencrypt-prefer-without-19": (0, PREFER + greeting(b"003.008") + u8(1) + u8(1) + OK + server_init()),
    "vencrypt-require-v33": (0, REQUIRE + greeting(b"003.003") + u32(19) + u8(0) + u8(2) + u8(0) + u8(1)
                             + u32(260) + u8(1)),
    # Apple Remote Desktop, as macOS greets and offers it.
    "ard-v3889-ok": (PASSWORD_SET | ALL_ENCODINGS, b"RFB 003.889\n" + u8(3) + u8(30) + u8(33) + u8(36)
                     + ard_parameters() + OK + server_init() + raw_update()),
    "ard-failed-reason": (0, b"RFB 003.889\n" + u8(1) + u8(30) + ard_parameters() + FAILED
                          + text("Authentication failed")),
    "ard-key-length-zero": (PASSWORD_SET, greeting(b"003.008") + u8(1) + u8(30) + u16(2) + u16(0)),
    "ard-key-length-huge": (PASSWORD_SET, greeting(b"003.008") + u8(1) + u8(30) + u16(2) + u16(65535)
                            + OAKLEY2),
    "ard-public-key-one": (PASSWORD_SET, greeting(b"003.008") + u8(1) + u8(30)
                           + ard_parameters(public=bytes(127) + b"\x01") + OK + server_init()),
    "ard-truncated-prime": (PASSWORD_SET, greeting(b"003.008") + u8(1) + u8(30) + u16(2) + u16(128)
                            + OAKLEY2[:40]),
    # UltraVNC's MS-Logon II.
    "mslogon-ok": (PASSWORD_SET, greeting(b"003.008") + u8(1) + u8(113) + mslogon_parameters() + OK
                   + server_init() + raw_update()),
    "mslogon-even-modulus": (0, greeting(b"003.007") + u8(1) + u8(113) + mslogon_parameters(modulus=1 << 40)),
    "mslogon-truncated": (0, greeting(b"003.008") + u8(1) + u8(113) + mslogon_parameters()[:11]),
    # RSA-AES up to the server's key.
    "rsaaes-login-only-key": (0, greeting(b"003.008") + u8(2) + u8(6) + u8(130) + rsa_key()),
    "rsaaes-prefer-session-key": (0, PREFER + greeting(b"003.008") + u8(3) + u8(2) + u8(5) + u8(129)
                                  + rsa_key(3072)),
    "rsaaes-require-key-too-short": (0, REQUIRE + greeting(b"003.008") + u8(1) + u8(129) + rsa_key(512)),
    "rsaaes-key-truncated": (0, greeting(b"003.008") + u8(1) + u8(5) + rsa_key()[:100]),
    # ServerInit.
    "serverinit-name": (ALL_ENCODINGS, greeting(b"003.008") + u8(1) + u8(1) + OK
                        + server_init(64, 48, b"Caf\xe9 desktop \xff") + hextile_update()),
    "serverinit-empty-name-negative-length": (0, greeting(b"003.008") + u8(1) + u8(1) + OK
                                              + server_init(8, 8, b"", 0xFFFFFFF0) + raw_update()),
    "serverinit-oversized-name-length": (0, greeting(b"003.008") + u8(1) + u8(1) + OK
                                         + server_init(8, 8, b"short", 0x00200000)),
    "serverinit-truncated-name": (0, greeting(b"003.008") + u8(1) + u8(1) + OK + server_init(8, 8, b"abc", 40)),
    "serverinit-huge-frame": (0, greeting(b"003.008") + u8(1) + u8(1) + OK + server_init(65535, 65535)
                              + raw_update()),
    "serverinit-large-frame-shrunk": (TRUE_COLOR, greeting(b"003.008") + u8(1) + u8(1) + OK
                                      + server_init(4000, 3000) + raw_update()),
    # A frame that the target must shrink even though Connect then fails.
    "serverinit-large-frame-then-close": (0, greeting(b"003.008") + u8(1) + u8(1) + OK + server_init(16384, 12320)),
    "serverinit-empty-frame": (0, greeting(b"003.008") + u8(1) + u8(1) + OK + server_init(0, 0) + raw_update()),
    "serverinit-then-close": (0, greeting(b"003.008") + u8(1) + u8(1) + OK + server_init()),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (options, stream) in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(u8(options) + stream)


if __name__ == "__main__":
    main()

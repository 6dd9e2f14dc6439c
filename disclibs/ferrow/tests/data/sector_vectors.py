#!/usr/bin/env python3
"""Reference EDC and parity of CD sectors, written from ECMA-130 (annex A
and section 14): the EDC polynomial (x^16+x^15+x^2+1)(x^16+x^2+x+1) taken
bit by bit, least significant bit first; the P and Q parity found by solving
the parity-check equations of each vector over GF(2^8) with
x^8+x^4+x^3+x^2+1. Prints one line per sector kind:
  kind address edc-hex parity-hex
User data byte i is (i * 37 + 11) mod 256; Mode 2 sub-header 01 02 08 00
(sub-mode 0x28 for Form 2)."""

def poly_mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        b >>= 1
    return r

EDC_POLY = poly_mul((1 << 16) | (1 << 15) | (1 << 2) | 1, (1 << 16) | (1 << 2) | (1 << 1) | 1)

def edc(data):
    # Division of the bit stream (lsb first) by the polynomial, remainder
    # bit-reversed so that it reads least significant bit first.
    rev = 0
    for i in range(32):
        if EDC_POLY & (1 << i):
            rev |= 1 << (31 - i)
    reg = 0
    for byte in data:
        for bit in range(8):
            inbit = (byte >> bit) & 1
            fb = (reg ^ inbit) & 1
            reg >>= 1
            if fb:
                reg ^= rev
    return reg

def gf_mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11D
        b >>= 1
    return r

def gf_pow(e):
    r = 1
    for _ in range(e):
        r = gf_mul(r, 2)
    return r

def gf_inv(a):
    for x in range(1, 256):
        if gf_mul(a, x) == 1:
            return x
    raise ValueError

def solve_parity(vec, n):
    # vec holds n-2 data bytes; find p, q with sum v_k = 0 and
    # sum alpha^(n-1-k) v_k = 0 over the whole n-byte vector.
    s0 = 0
    s1 = 0
    for k, v in enumerate(vec):
        s0 ^= v
        s1 ^= gf_mul(gf_pow(n - 1 - k), v)
    # p at k = n-2 (weight alpha), q at k = n-1 (weight 1):
    # p + q = s0, alpha p + q = s1  ->  p = (s0 + s1) / (alpha + 1)
    p = gf_mul(s0 ^ s1, gf_inv(3))
    q = s0 ^ p
    return p, q

def parity(region):
    # region: 2,064 bytes from offset 12 (header, data, EDC, zeros).
    # Words are byte pairs; the MSB and LSB planes are coded apart.
    buf = list(region) + [0] * (2236 - 2064)
    for plane in (0, 1):
        for n in range(43):  # P vectors: words n + 43 m, m = 0..23
            idx = [2 * (n + 43 * m) + plane for m in range(26)]
            p, q = solve_parity([buf[i] for i in idx[:24]], 26)
            buf[idx[24]], buf[idx[25]] = p, q
    for plane in (0, 1):
        for n in range(26):  # Q vectors: words (44 m + 43 n) mod 1118, m = 0..42
            idx = [2 * ((44 * m + 43 * n) % 1118) + plane for m in range(43)]
            idx += [2 * (1118 + n) + plane, 2 * (1118 + 26 + n) + plane]
            p, q = solve_parity([buf[i] for i in idx[:43]], 45)
            while len(buf) < 2340:
                buf.append(0)
            buf[idx[43]], buf[idx[44]] = p, q
    return bytes(buf[2064:2340])

def bcd(v):
    return ((v // 10) << 4) | (v % 10)

def header(address, mode):
    a = address + 150
    return bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), mode])

def user(n):
    return bytes((i * 37 + 11) % 256 for i in range(n))

def mode1(address):
    body = header(address, 1) + user(2048)
    sync = bytes([0] + [0xFF] * 10 + [0])
    e = edc(sync + body)
    region = body + e.to_bytes(4, 'little') + bytes(8)
    return e, parity(region)

def form1(address):
    sub = bytes([1, 2, 8, 0]) * 2
    e = edc(sub + user(2048))
    region = bytes(4) + sub + user(2048) + e.to_bytes(4, 'little')
    return e, parity(region)

def form2(address):
    sub = bytes([1, 2, 0x28, 0]) * 2
    return edc(sub + user(2324)), b''

for kind, fn, address in (('mode1', mode1, 16), ('form1', form1, 4349), ('form2', form2, 270000)):
    e, p = fn(address)
    print(kind, address, '%08x' % e, p.hex() or '-')

#!/usr/bin/env python3
"""Generates sources/engine/code_page_tables.{h,cpp}: the Unicode and case tables of the internal
character code, the byte-to-internal tables of every character set, and the EBCDIC tables.

Published code pages come from the C library's iconv; each table's comment names the iconv
charset it was read from. Sets that iconv lacks are written out below from their published
charts. Run it again only when a table's source changes:  python3 tools/gen_char_tables.py
"""
import os
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from char_tables_lib import (BLANK, CODE_COUNT, build_reverse, iconv_decode_all,  # noqa: E402
                             read_unicode_table)

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sources", "engine")

UNICODE, LOOKALIKE_MODELS = read_unicode_table()
REVERSE = build_reverse(UNICODE)

# Characters of published code pages that the internal repertoire lacks, or that it has only as
# a graphic drawn differently, and the code that stands in for them.
STAND_INS = {
    0x2013: 173,   # en dash: drawn as the soft hyphen (the repertoire has none)
    0x2014: 1197,  # em dash: the horizontal bar, drawn like the soft hyphen
    0x2017: 635,   # double low line: scan line 9, a line at the foot of the cell
    0x2022: 542,   # bullet: the bullet operator
    0x2039: 60,    # single left-pointing angle quotation mark: "<"
    0x203A: 62,    # single right-pointing angle quotation mark: ">"
    0x02C6: 94,    # modifier letter circumflex: "^"
    0x02CB: 96,    # modifier letter grave: "`"
    0x05BE: 45,    # Hebrew maqaf: "-"
    0x20A4: 163,   # lira sign: the pound sign
}


def to_internal(u):
    """Internal code of a Unicode value of a code page: control codes keep their value, a
    character outside the repertoire without a stand-in becomes the blank."""
    if u is None:
        return BLANK
    if u < 0x20 or 0x7F <= u <= 0x9F:
        return u
    if u in STAND_INS:
        return STAND_INS[u]
    return REVERSE.get(u, BLANK)


def gr_from_iconv(charset, overrides=None):
    values = iconv_decode_all(charset)[128:]
    for byte, u in (overrides or {}).items():
        values[byte - 128] = u
    return [to_internal(u) for u in values]


def identity_gl():
    return list(range(128))


def gl_with(changes):
    """ASCII with some bytes replaced, changes given as Unicode characters."""
    t = identity_gl()
    for byte, ch in changes.items():
        t[byte] = to_internal(ord(ch)) if isinstance(ch, str) else ch
    return t


def gl_from_ranges(ranges, base=None):
    """ranges: list of (first_byte, last_byte, first_code[, 'same']) - a range of bytes mapped in
    order onto a range of codes, or all onto one code with 'same'."""
    t = list(base) if base else identity_gl()
    for item in ranges:
        first, last, code = item[:3]
        same = len(item) > 3
        for b in range(first, last + 1):
            t[b] = code if same else code + (b - first)
    return t


def R(first, last, code):
    return (first, last, code, "same")


def S(byte, code):
    return (byte, byte, code)


# DEC special graphics, DEC technical and the terminal-specific graphic sets.
DEC_SPECIAL = gl_from_ranges([
    S(0x5F, 32), S(0x60, 604), S(0x61, 630), (0x62, 0x66, 512), S(0x67, 177), S(0x68, 517),
    S(0x69, 518), S(0x6A, 583), S(0x6B, 596), S(0x6C, 594), S(0x6D, 582), S(0x6E, 559),
    S(0x6F, 632), S(0x70, 633), S(0x71, 556), S(0x72, 634), S(0x73, 635), S(0x74, 565),
    S(0x75, 566), S(0x76, 568), S(0x77, 567), S(0x78, 558), S(0x79, 700), S(0x7A, 702),
    S(0x7B, 271), S(0x7C, 701), S(0x7D, 163), S(0x7E, 183), S(0x7F, 32)])

# DEC technical, from DEC's chart (0x21-0x7E). 0x21-0x37 are pieces that join with their
# neighbours into large radicals, integrals, brackets, braces and sigmas. The chart leaves
# 0x38-0x3B, 0x52, 0x54, 0x55, 0x6D and 0x75 empty; they show as blanks.
DEC_TECHNICAL_CHART = (
    "⎷┌─⌠⌡│⎡⎣⎤⎦⎛⎝⎞⎠⎨"
    "⎬⎲⎳╲╱⌝⌟⟩    ≤≠≥∫"
    "∴∝∞÷∆∇ΦΓ∼≃Θ×Λ⇔⇒≡"
    "ΠΨ ∑  √ΩΞΥ⊂⊃∩∪∧∨"
    "¬αβχδεφγηιθκλ ν∂"
    "πψρστ ƒωξυζ←↑→↓")


def dec_technical():
    t = [544] * 0x21 + [BLANK] * 95
    for i, ch in enumerate(DEC_TECHNICAL_CHART):
        u = ord(ch)
        if u == 0x20:
            continue
        if u not in REVERSE:
            raise SystemExit("DEC technical 0x%02X: U+%04X is not in the repertoire"
                             % (0x21 + i, u))
        # The chart's own character, never a code page's stand-in for it.
        t[0x21 + i] = REVERSE[u]
    return t


DEC_TECHNICAL = dec_technical()

_WYSE_BOX = [567, 582, 594, 596, 565, 583, 558, 579, 559, 566, 556, 630, 569, 568, 553, 631]
WYSE_LINE = gl_from_ranges(
    [S(0x10 + i, c) for i, c in enumerate([567, 582, 596, 565, 583, 558, 766, 767, 559, 566,
                                           556, 629, 569, 568, 553, 631])]
    + [S(0x30 + i, c) for i, c in enumerate(_WYSE_BOX)]
    + [(0x40, 0x4F, 0)]
    + [S(0x50 + i, c) for i, c in enumerate(_WYSE_BOX)]
    + [(0x60, 0x6F, 0)]
    + [S(0x70 + i, c) for i, c in enumerate(_WYSE_BOX)])

WYSE_8 = gl_from_ranges([
    R(0x00, 0x1F, 32), R(0x21, 0x2F, 32), (0x30, 0x39, 736), R(0x3A, 0x3B, 32), S(0x3C, 656),
    S(0x3D, 657), S(0x3E, 670), S(0x3F, 671), R(0x40, 0x5F, 32), (0x60, 0x69, 746),
    S(0x6A, 583), S(0x6B, 596), S(0x6C, 594), S(0x6D, 582), S(0x6E, 559), S(0x6F, 581),
    S(0x70, 627), S(0x71, 173), S(0x72, 711), S(0x73, 628), S(0x74, 565), S(0x75, 566),
    S(0x76, 568), S(0x77, 567), S(0x78, 558), S(0x79, 32), S(0x7A, 758), S(0x7B, 759),
    S(0x7C, 756), S(0x7D, 757), S(0x7E, 767), S(0x7F, 32)])

SET_9 = [BLANK] * 128
SET_9[0x20] = 0x20
for _b, _c in {0x40: 594, 0x44: 596, 0x48: 582, 0x4C: 583, 0x50: 567, 0x54: 566, 0x58: 565,
               0x5C: 568, 0x60: 173, 0x64: 558, 0x68: 559}.items():
    SET_9[_b] = _c

WYSE_GRAPHICS_MODE = gl_from_ranges([
    R(0x00, 0x1F, 32), R(0x21, 0x40, 32), S(0x41, 684), S(0x42, 683), S(0x43, 685),
    S(0x44, 686), S(0x45, 582), S(0x46, 594), S(0x47, 596), S(0x48, 583), S(0x49, 559),
    S(0x4A, 558), S(0x4B, 556), S(0x4C, 566), S(0x4D, 565), S(0x4E, 567), S(0x4F, 568),
    S(0x50, 175), S(0x51, 95), (0x52, 0x55, 696), S(0x56, 707), S(0x57, 710), S(0x58, 602),
    S(0x59, 626), S(0x5A, 628), S(0x5B, 725), S(0x5C, 727), S(0x5D, 761), S(0x5E, 762),
    S(0x5F, 767), R(0x60, 0x7F, 32)])

DG_LINE = gl_from_ranges([
    R(0x00, 0x1F, 32), S(0x21, 594), S(0x22, 596), S(0x23, 582), S(0x24, 583), S(0x25, 567),
    S(0x26, 566), S(0x27, 565), S(0x28, 568), S(0x29, 559), S(0x2A, 558), S(0x2B, 556),
    S(0x2C, 567), S(0x2D, 566), S(0x2E, 565), S(0x2F, 568), S(0x30, 637), S(0x31, 593),
    S(0x32, 599), S(0x33, 577), S(0x34, 595), S(0x35, 563), S(0x36, 562), S(0x37, 561),
    S(0x38, 564), S(0x39, 560), S(0x3A, 570), S(0x3B, 571), S(0x3C, 638), S(0x3D, 247),
    S(0x3E, 639), S(0x3F, 672), S(0x40, 174), S(0x41, 169), S(0x42, 674), R(0x43, 0x7F, 32)])

IBM3151_GRAPHICS = gl_from_ranges([
    R(0x00, 0x20, 544), S(0x21, 94), S(0x22, 96), S(0x23, 165), S(0x24, 579), S(0x25, 648),
    S(0x26, 681), R(0x27, 0x2F, 544), (0x30, 0x39, 736), R(0x3A, 0x3B, 544), S(0x3C, 656),
    S(0x3D, 657), S(0x3E, 670), S(0x3F, 671), S(0x40, 635), S(0x41, 765), S(0x42, 763),
    S(0x43, 670), S(0x44, 765), S(0x45, 763), R(0x46, 0x47, 767), S(0x48, 647), S(0x49, 579),
    R(0x4A, 0x4B, 671), S(0x4C, 99), S(0x4D, 119), S(0x4E, 647), S(0x4F, 40), S(0x50, 41),
    S(0x51, 766), S(0x52, 764), S(0x53, 671), S(0x54, 66), S(0x55, 69), S(0x56, 665),
    S(0x57, 599), S(0x58, 47), S(0x59, 403), S(0x5A, 164), S(0x5B, 177), S(0x5C, 765),
    S(0x5D, 169), S(0x5E, 763), S(0x5F, 767), (0x60, 0x69, 746), S(0x6A, 583), S(0x6B, 596),
    S(0x6C, 594), S(0x6D, 582), S(0x6E, 559), S(0x6F, 626), S(0x70, 627), S(0x71, 556),
    S(0x72, 711), S(0x73, 628), S(0x74, 565), S(0x75, 566), S(0x76, 568), S(0x77, 567),
    S(0x78, 558), S(0x79, 544), S(0x7A, 596), S(0x7B, 583), S(0x7C, 582), S(0x7D, 594),
    S(0x7E, 626), S(0x7F, 544)])

GRAPHICS_W_C = gl_from_ranges([
    R(0x00, 0x20, 544), S(0x21, 710), S(0x22, 715), S(0x23, 625), S(0x24, 628), S(0x25, 710),
    S(0x26, 715), R(0x27, 0x28, 767), S(0x29, 657), R(0x2A, 0x2B, 529), S(0x2C, 667),
    S(0x2D, 719), R(0x2E, 0x2F, 657), S(0x30, 564), S(0x31, 563), S(0x32, 561), S(0x33, 562),
    S(0x34, 687), S(0x35, 688), S(0x36, 735), S(0x37, 734), R(0x38, 0x3B, 544), S(0x3C, 560),
    S(0x3D, 544), S(0x3E, 543), S(0x3F, 542), S(0x40, 558), S(0x41, 556), S(0x42, 594),
    S(0x43, 596), S(0x44, 582), S(0x45, 583), (0x46, 0x49, 565), S(0x4A, 559), S(0x4B, 765),
    S(0x4C, 763), S(0x4D, 764), S(0x4E, 766), R(0x4F, 0x50, 386), S(0x51, 649), S(0x52, 594),
    S(0x53, 596), S(0x54, 582), S(0x55, 583), S(0x56, 565), S(0x57, 542), S(0x58, 567),
    S(0x59, 568), R(0x5A, 0x5B, 559), S(0x5C, 631), (0x5D, 0x5F, 629), S(0x60, 570),
    S(0x61, 571), S(0x62, 593), S(0x63, 599), S(0x64, 577), S(0x65, 595), (0x66, 0x69, 561),
    S(0x6A, 560), S(0x6B, 765), S(0x6C, 763), S(0x6D, 764), S(0x6E, 766), S(0x6F, 564),
    S(0x70, 386), S(0x71, 719), S(0x72, 593), S(0x73, 599), S(0x74, 577), S(0x75, 595),
    (0x76, 0x79, 561), R(0x7A, 0x7B, 560), S(0x7C, 484), S(0x7D, 481), S(0x7E, 281),
    S(0x7F, 544)])

ACCENTED_U = gl_from_ranges([
    R(0x00, 0x1F, 32), (0x21, 0x23, 224), S(0x24, 228), S(0x25, 229), S(0x26, 335),
    S(0x27, 227), S(0x28, 367), S(0x29, 230), S(0x2A, 231), S(0x2B, 364), S(0x2C, 365),
    S(0x2D, 240), S(0x2E, 360), S(0x2F, 32), (0x30, 0x33, 232), S(0x34, 362), S(0x35, 363),
    S(0x36, 352), S(0x37, 105), S(0x38, 238), S(0x39, 236), S(0x3A, 32), S(0x3B, 239),
    S(0x3C, 272), S(0x3D, 299), R(0x3E, 0x3F, 32), S(0x40, 358), S(0x41, 359), S(0x42, 32),
    (0x43, 0x45, 242), S(0x46, 246), S(0x47, 245), S(0x48, 248), S(0x49, 357), S(0x4A, 129),
    S(0x4B, 254), S(0x4C, 356), S(0x4D, 368), S(0x4E, 390), S(0x4F, 347), S(0x50, 335),
    S(0x51, 223), R(0x52, 0x53, 32), (0x54, 0x57, 249), S(0x58, 355), S(0x59, 354),
    S(0x5A, 253), S(0x5B, 255), S(0x5C, 345), S(0x5D, 344), S(0x5E, 330), S(0x5F, 201),
    S(0x60, 197), S(0x61, 198), S(0x62, 208), S(0x63, 389), S(0x64, 302), S(0x65, 116),
    S(0x66, 216), S(0x67, 128), S(0x68, 222), S(0x69, 196), S(0x6A, 214), S(0x6B, 220),
    S(0x6C, 167), S(0x6D, 36), S(0x6E, 163), S(0x6F, 174), S(0x70, 169), S(0x71, 294),
    S(0x72, 275), S(0x73, 176), S(0x74, 199), S(0x75, 660), S(0x76, 271), S(0x77, 342),
    S(0x78, 180), S(0x79, 332), S(0x7A, 209), R(0x7B, 0x7C, 32), S(0x7D, 712), S(0x7E, 343),
    S(0x7F, 32)])

PC_SYMBOLS_V = gl_from_ranges([
    R(0x00, 0x1F, 32), S(0x20, 544), (0x21, 0x29, 641), S(0x2A, 666), S(0x2B, 667),
    (0x2C, 0x33, 652), S(0x34, 720), S(0x35, 657), S(0x36, 662), S(0x37, 663), S(0x38, 764),
    S(0x39, 766), S(0x3A, 765), S(0x3B, 763), (0x3C, 0x3F, 668), S(0x40, 667),
    R(0x41, 0x5F, 32), (0x60, 0x69, 736), S(0x6A, 633), S(0x6B, 32), S(0x6C, 540),
    S(0x6D, 723), S(0x6E, 676), S(0x6F, 677), (0x70, 0x79, 746), S(0x7A, 634), S(0x7B, 32),
    S(0x7C, 706), S(0x7D, 705), S(0x7E, 32), S(0x7F, 544)])

SOFT_FONT = [b if b < 0x20 else 2048 + b for b in range(128)]

HEBREW_7BIT = gl_from_ranges([(0x60, 0x7A, 992)])

# The DEC national replacement character sets, from DEC's NRCS charts.
NRC = {
    "british": {0x23: "£"},
    # The Dutch ij ligature has no code of its own; it is drawn as ÿ, its usual stand-in.
    "dutch": {0x23: "£", 0x40: "¾", 0x5B: "ÿ", 0x5C: "½", 0x5D: "|", 0x7B: "¨", 0x7C: "ƒ",
              0x7D: "¼", 0x7E: "´"},
    "finnish": {0x5B: "Ä", 0x5C: "Ö", 0x5D: "Å", 0x5E: "Ü", 0x60: "é", 0x7B: "ä", 0x7C: "ö",
                0x7D: "å", 0x7E: "ü"},
    "french": {0x23: "£", 0x40: "à", 0x5B: "°", 0x5C: "ç", 0x5D: "§", 0x7B: "é", 0x7C: "ù",
               0x7D: "è", 0x7E: "¨"},
    "canadian_french": {0x40: "à", 0x5B: "â", 0x5C: "ç", 0x5D: "ê", 0x5E: "î", 0x60: "ô",
                        0x7B: "é", 0x7C: "ù", 0x7D: "è", 0x7E: "û"},
    "german": {0x40: "§", 0x5B: "Ä", 0x5C: "Ö", 0x5D: "Ü", 0x7B: "ä", 0x7C: "ö", 0x7D: "ü",
               0x7E: "ß"},
    "german_at": {0x5B: "Ä", 0x5C: "Ö", 0x5D: "Ü", 0x7B: "ä", 0x7C: "ö", 0x7D: "ü", 0x7E: "ß"},
    "italian": {0x23: "£", 0x40: "§", 0x5B: "°", 0x5C: "ç", 0x5D: "é", 0x60: "ù", 0x7B: "à",
                0x7C: "ò", 0x7D: "è", 0x7E: "ì"},
    "norwegian": {0x40: "Ä", 0x5B: "Æ", 0x5C: "Ø", 0x5D: "Å", 0x5E: "Ü", 0x60: "ä", 0x7B: "æ",
                  0x7C: "ø", 0x7D: "å", 0x7E: "ü"},
    "portuguese": {0x5B: "Ã", 0x5C: "Ç", 0x5D: "Õ", 0x7B: "ã", 0x7C: "ç", 0x7D: "õ"},
    "spanish": {0x23: "£", 0x40: "§", 0x5B: "¡", 0x5C: "Ñ", 0x5D: "¿", 0x7B: "°", 0x7C: "ñ",
                0x7D: "ç"},
    "swedish": {0x40: "É", 0x5B: "Ä", 0x5C: "Ö", 0x5D: "Å", 0x5E: "Ü", 0x60: "é", 0x7B: "ä",
                0x7C: "ö", 0x7D: "å", 0x7E: "ü"},
    "swiss": {0x23: "ù", 0x40: "à", 0x5B: "é", 0x5C: "ç", 0x5D: "ê", 0x5E: "î", 0x5F: "è",
              0x60: "ô", 0x7B: "ä", 0x7C: "ö", 0x7D: "ü", 0x7E: "û"},
    "turkish": {0x26: "ğ", 0x40: "İ", 0x5B: "Ş", 0x5C: "Ö", 0x5D: "Ç", 0x5E: "Ü", 0x60: "Ğ",
                0x7B: "ş", 0x7C: "ö", 0x7D: "ç", 0x7E: "ü"},
    # DEC's 7-bit Greek: the Greek capitals in place of the Latin small letters a to x.
    "greek": {0x61 + i: ch for i, ch in enumerate("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ")},
}


def slovenian():
    """The Yugoslav ISO 646 variant (iconv JUS_I.B1.002)."""
    values = iconv_decode_all("JUS_I.B1.002")[:128]
    return [to_internal(u) for u in values]


def dec_mcs_hebrew():
    t = gr_from_iconv("DEC-MCS")
    for b in range(0xE0, 0xFB):
        t[b - 128] = 992 + (b - 0xE0)
    return t


def hp_roman8_hebrew():
    t = [BLANK] * 128
    layout = {0xA1: (33, 47), 0xBA: 58, 0xBB: 59, 0xBC: 62, 0xBD: 61, 0xBE: 60, 0xBF: 63,
            0xC0: 64, 0xD0: 39, 0xD1: 163, 0xDB: 93, 0xDC: 92, 0xDD: 91, 0xDE: 94, 0xDF: 95,
            0xE0: (992, 1018), 0xFB: 125, 0xFC: 124, 0xFD: 123, 0xFE: 126}
    for b, v in layout.items():
        if isinstance(v, tuple):
            for i in range(v[1] - v[0] + 1):
                t[b - 128 + i] = v[0] + i
        else:
            t[b - 128] = v
    return t


def dec_greek():
    """DEC Greek supplemental, from DEC's chart (registered by IBM as code page 1287)."""
    u = [0x80 + i if i < 0x20 else None for i in range(128)]  # C1 controls keep their codes
    for b, ch in {0xA1: "¡", 0xA2: "¢", 0xA3: "£", 0xA5: "¥", 0xA7: "§", 0xA8: "¤", 0xA9: "©",
                  0xAA: "ª", 0xAB: "«", 0xB0: "°", 0xB1: "±", 0xB2: "²", 0xB3: "³", 0xB5: "µ",
                  0xB7: "·", 0xB9: "¹", 0xBA: "º", 0xBB: "»", 0xBC: "¼", 0xBD: "½", 0xBF: "¿",
                  0xC0: "ϊ", 0xDA: "ά", 0xDB: "έ", 0xDC: "ή", 0xDD: "ί", 0xDF: "ό", 0xE0: "ϋ",
                  0xFA: "ς", 0xFB: "ύ", 0xFC: "ώ", 0xFD: "΄"}.items():
        u[b - 128] = ord(ch)
    for i, ch in enumerate("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟ"):
        u[0xC1 - 128 + i] = ord(ch)
    for i, ch in enumerate("ΠΡΣΤΥΦΧΨΩ"):
        u[0xD1 - 128 + i] = ord(ch)
    for i, ch in enumerate("αβγδεζηθικλμνξο"):
        u[0xE1 - 128 + i] = ord(ch)
    for i, ch in enumerate("πρστυφχψω"):
        u[0xF1 - 128 + i] = ord(ch)
    return [to_internal(x) for x in u]


def dec_cyrillic():
    """DEC Cyrillic: the Cyrillic letters of KOI-8 (iconv KOI-8) at 0xC0-0xFE."""
    u = iconv_decode_all("KOI-8")[128:]
    return [to_internal(x) if b >= 0xC0 or b < 0xA0 else BLANK for b, x in zip(range(128, 256), u)]


def mazovia():
    """Code page 620 (Mazovia): iconv CP437 with the Polish letters of the Mazovia chart."""
    polish = {0x86: "ą", 0x8D: "ć", 0x8F: "Ą", 0x90: "Ę", 0x91: "ę", 0x92: "ł", 0x95: "Ć",
              0x98: "Ś", 0x9C: "Ł", 0x9E: "ś", 0xA0: "Ź", 0xA1: "Ż", 0xA3: "Ó", 0xA4: "ń",
              0xA5: "Ń", 0xA6: "ź", 0xA7: "ż"}
    return gr_from_iconv("CP437", {b: ord(c) for b, c in polish.items()})


# Charset tables: (C++ name, comment, table).
def charset_tables():
    tabs = [
        ("gl_dec_special_graphics", "DEC special graphics", DEC_SPECIAL),
        ("gl_dec_technical", "DEC technical", DEC_TECHNICAL),
        ("gl_wyse_line_graphics", "line graphics of the Wyse family", WYSE_LINE),
        ("gl_wyse_graphics_8", "Wyse graphics set 8", WYSE_8),
        ("gl_graphics_9", "graphics set 9", SET_9),
        ("gl_wyse_graphics_mode", "Wyse graphics mode set", WYSE_GRAPHICS_MODE),
        ("gl_dg_line_drawing", "Data General line drawing", DG_LINE),
        ("gl_ibm3151_graphics", "IBM 3151 graphics", IBM3151_GRAPHICS),
        ("gl_graphics_w_c", "graphics of the finals \"w\" and \"c\"", GRAPHICS_W_C),
        ("gl_accented_u", "accented letters of the final \"u\"", ACCENTED_U),
        ("gl_pc_symbols_v", "PC symbols of the final \"v\"", PC_SYMBOLS_V),
        ("gl_soft_font", "downloaded soft font: 0x20-0x7F carry the soft-font bit", SOFT_FONT),
        ("gl_hebrew_7bit", "ASCII with the Hebrew letters at 0x60-0x7A", HEBREW_7BIT),
    ]
    for name, changes in NRC.items():
        label = name.replace("_at", "@").replace("_", " ").capitalize()
        tabs.append(("gl_nrc_" + name, "DEC %s national replacement set" % label,
                     gl_with(changes)))
    tabs.append(("gl_nrc_slovenian", "generated from iconv JUS_I.B1.002", slovenian()))
    tabs.append(("gl_nrc_russian", "generated from iconv KOI-7",
                 [to_internal(u) for u in iconv_decode_all("KOI-7")[:128]]))
    for name, cs in [("dec_mcs", "DEC-MCS"), ("latin1", "ISO-8859-1"), ("latin2", "ISO-8859-2"),
                     ("latin4", "ISO-8859-4"), ("latin5", "ISO-8859-9"),
                     ("latin6", "ISO-8859-10"), ("latin7", "ISO-8859-13"),
                     ("latin9", "ISO-8859-15"), ("iso_cyrillic", "ISO-8859-5"),
                     ("iso_greek", "ISO-8859-7"), ("hp_roman8", "HP-ROMAN8"),
                     ("cp437", "CP437"), ("cp737", "CP737"), ("cp775", "CP775"),
                     ("cp848", "IBM848"), ("cp850", "CP850"), ("cp851", "CP851"),
                     ("cp852", "CP852"), ("cp855", "CP855"), ("cp857", "CP857"),
                     ("cp858", "CP858"), ("cp860", "CP860"), ("cp862", "CP862"),
                     ("cp863", "CP863"), ("cp865", "CP865"), ("cp866", "CP866"),
                     ("cp869", "CP869"), ("cp1250", "CP1250"), ("cp1251", "CP1251"),
                     ("cp1251_kazakh", "RK1048"), ("cp1252", "CP1252"),
                     ("cp1253", "CP1253"), ("cp1254", "CP1254"), ("cp1255", "CP1255"),
                     ("cp1257", "CP1257")]:
        tabs.append(("gr_" + name, "generated from iconv " + cs, gr_from_iconv(cs)))
    tabs += [
        ("gr_dec_mcs_hebrew", "generated from iconv DEC-MCS, Hebrew letters at 0xE0-0xFA",
         dec_mcs_hebrew()),
        ("gr_hp_roman8_hebrew", "Hebrew variant of HP Roman-8", hp_roman8_hebrew()),
        ("gr_dec_greek", "DEC Greek supplemental, from DEC's chart (code page 1287)",
         dec_greek()),
        ("gr_dec_cyrillic", "generated from iconv KOI-8, its letters at 0xC0-0xFE",
         dec_cyrillic()),
        ("gr_cp620", "generated from iconv CP437 with the Mazovia Polish letters", mazovia()),
        ("gr_cp808", "generated from iconv CP866 with the euro sign at 0xFD",
         gr_from_iconv("CP866", {0xFD: 0x20AC})),
        ("gr_cp872", "generated from iconv CP855 with the euro sign at 0xCF",
         gr_from_iconv("CP855", {0xCF: 0x20AC})),
    ]
    return tabs


def ebcdic_part(charset, overrides=None):
    values = iconv_decode_all(charset)[0x40:]
    for b, u in (overrides or {}).items():
        values[b - 0x40] = u
    return [to_internal(u) for u in values]


INVARIANT_PUNCTUATION = set(" .<(+&*);-/,%_>?:'=\"")


def ebcdic_836():
    """The single-byte part of the Simplified Chinese host code (iconv IBM935 in its single-byte
    state), keeping only Latin letters, digits and the EBCDIC invariant punctuation."""
    values = iconv_decode_all("IBM935")[0x40:]
    out = []
    for u in values:
        keep = u is not None and u < 0x80 and (chr(u).isalnum() or chr(u) in INVARIANT_PUNCTUATION)
        out.append(u if keep else BLANK)
    return out


def ebcdic_924():
    """CCSID 924 is CCSID 1047 with the eight Latin-9 replacements at the same code points."""
    latin9 = {0xA4: 0x20AC, 0xA6: 0x160, 0xA8: 0x161, 0xB4: 0x17D, 0xB8: 0x17E, 0xBC: 0x152,
              0xBD: 0x153, 0xBE: 0x178}
    values = iconv_decode_all("IBM1047")[0x40:]
    return [to_internal(latin9.get(u, u)) for u in values]


EBCDIC_ICONV = [37, 273, 274, 277, 278, 280, 284, 285, 297, 423, 500, 870, 871, 875, 880,
                1026, 1047, 1112, 1122, 1166]


def ebcdic_tables():
    tabs = []
    for ccsid in EBCDIC_ICONV:
        tabs.append((ccsid, "ebcdic_%d" % ccsid, "generated from iconv IBM%03d" % ccsid,
                     ebcdic_part("IBM%03d" % ccsid)))
    tabs.append((836, "ebcdic_836", "generated from iconv IBM935 (single-byte part), letters, "
                 "digits and punctuation only", [to_internal(u) for u in ebcdic_836()]))
    tabs.append((924, "ebcdic_924", "generated from iconv IBM1047 with the Latin-9 "
                 "replacements", ebcdic_924()))
    return tabs


def hebrew_ebcdic_tables():
    return [
        ("ebcdic_hebrew_new", "generated from iconv IBM424", ebcdic_part("IBM424")),
        ("ebcdic_hebrew_old", "generated from iconv IBM803 (the old Hebrew code)",
         ebcdic_part("IBM803")),
    ]


CASE_EXCEPTIONS = {0x00B5, 0x03CB, 0x0131}


def case_table():
    out = []
    for code, u in enumerate(UNICODE):
        up = code
        if not (960 <= code <= 975) and u not in CASE_EXCEPTIONS:
            s = chr(u).upper()
            if len(s) == 1 and ord(s) != u and ord(s) in REVERSE:
                up = REVERSE[ord(s)]
        out.append(up)
    return out


def format_array(values, per_line, width):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("    " + ", ".join(("%" + str(width) + "s") % v for v in chunk) + ",")
    return "\n".join(lines)


def main():
    cs_tabs = charset_tables()
    eb_tabs = ebcdic_tables()
    heb_tabs = hebrew_ebcdic_tables()
    header = ["// Generated by tools/gen_char_tables.py; do not edit by hand.",
              "// Byte-to-internal tables of the character sets, the EBCDIC tables and the",
              "// Unicode and case tables of the internal character code.",
              "#pragma once", "", "#include <cstdint>", "", "namespace code_page_data {", "",
              "// Unicode value of every internal code.",
              "extern const uint32_t unicode_table[1536];",
              "// Internal code of the upper case of every internal code.",
              "extern const uint16_t case_table[1536];", "",
              "// 128 internal codes for the bytes 0x00-0x7F (gl_) or 0x80-0xFF (gr_)."]
    for name, comment, _ in cs_tabs:
        header.append("extern const uint16_t %s[128];  // %s" % (name, comment))
    header += ["", "// EBCDIC bytes 0x40-0xFF of one CCSID.",
               "struct EbcdicSource {", "    int ccsid;", "    const uint16_t* table;  // 192 codes",
               "};", "extern const EbcdicSource ebcdic_sources[];",
               "extern const int ebcdic_source_count;"]
    for name, comment, _ in heb_tabs:
        header.append("extern const uint16_t %s[192];  // %s" % (name, comment))
    header += ["", "}  // namespace code_page_data", ""]

    body = ["// Generated by tools/gen_char_tables.py; do not edit by hand.",
            '#include "engine/code_page_tables.h"', "", "namespace code_page_data {", "",
            "// Generated from the internal code's table of Unicode values.",
            "const uint32_t unicode_table[1536] = {",
            format_array(["0x%04X" % v for v in UNICODE], 8, 6), "};", "",
            "// Generated from Python's Unicode upper-case mapping, within the repertoire.",
            "const uint16_t case_table[1536] = {", format_array(case_table(), 12, 4), "};", ""]
    for name, comment, table in cs_tabs:
        assert len(table) == 128, name
        body += ["// " + comment, "const uint16_t %s[128] = {" % name,
                 format_array(table, 16, 4), "};", ""]
    for ccsid, name, comment, table in eb_tabs:
        assert len(table) == 192, name
        body += ["// " + comment, "static const uint16_t %s[192] = {" % name,
                 format_array(table, 16, 4), "};", ""]
    for name, comment, table in heb_tabs:
        body += ["// " + comment, "const uint16_t %s[192] = {" % name,
                 format_array(table, 16, 4), "};", ""]
    body.append("const EbcdicSource ebcdic_sources[] = {")
    for ccsid, name, _, _ in eb_tabs:
        body.append("    {%d, %s}," % (ccsid, name))
    body += ["};", "const int ebcdic_source_count = %d;" % len(eb_tabs), "",
             "}  // namespace code_page_data", ""]
    with open(os.path.join(OUT_DIR, "code_page_tables.h"), "w", encoding="utf-8") as f:
        f.write("\n".join(header))
    with open(os.path.join(OUT_DIR, "code_page_tables.cpp"), "w", encoding="utf-8") as f:
        f.write("\n".join(body))


if __name__ == "__main__":
    main()

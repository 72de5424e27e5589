// The DEC technical chart: the character each byte 0x21-0x7E of the set stands for, as one
// string of 94 characters (a blank where the chart has none). The engine's screen text and the
// window's drawing are both checked against it.
#pragma once

inline constexpr char16_t dec_technical_chart[] =
    u"⎷┌─⌠⌡│⎡⎣⎤⎦⎛⎝⎞⎠⎨"
    u"⎬⎲⎳╲╱⌝⌟⟩    ≤≠≥∫"
    u"∴∝∞÷∆∇ΦΓ∼≃Θ×Λ⇔⇒≡"
    u"ΠΨ ∑  √ΩΞΥ⊂⊃∩∪∧∨"
    u"¬αβχδεφγηιθκλ ν∂"
    u"πψρστ ƒωξυζ←↑→↓";
static_assert(sizeof dec_technical_chart / sizeof dec_technical_chart[0] == 94 + 1,
              "one character for each of the bytes 0x21-0x7E");

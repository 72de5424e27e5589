/*
 * Checks how the parameters of a control sequence are read into one list and prefix shared by the
 * seq_ calls. Text goes in through seq_parse_params or the stricter seq_take_plain_params, and the
 * values are read back by position, one after another, or through yes/no questions. Since list and
 * prefix outlive a call, seq_clear_params has to come between unrelated texts.
 */
#include "engine/seq_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/melvoro_test.h"

namespace {

using SeqParamsTest = MelvoroTest;

// Positions count from 1; position 0 and those past the count answer -1.
std::vector<int> collected() {
    std::vector<int> out;
    for (int i = 1; i <= seq_param_count(); ++i)
        out.push_back(seq_param_at(i));
    return out;
}

TEST_F(SeqParamsTest, ParsesParameterTexts) {
    struct Case {
        const char* text;
        // An omitted value before ";" is listed as -1, but nothing after the last ";" adds an
        // entry, so "1;m" gives only 1. Values stop at 9999. A group with ":" is consumed and
        // dropped whole: "1:2;5m" leaves just 5.
        std::vector<int> params;
        // Counts only as the first byte: in "1;?2h" the late "?" sets no prefix and its 2 is not
        // listed.
        int prefix;
        // Bytes before the final or intermediate byte, prefix included: "?25h" gives 3.
        int consumed;
    };
    const Case cases[] = {
        {"1;2H", {1, 2}, 0, 3},
        {";5H", {-1, 5}, 0, 2},
        {"1;m", {1}, 0, 2},
        {"m", {}, 0, 0},
        {"", {}, 0, 0},
        {"1:2m", {}, 0, 3},
        {"38:5:1m", {}, 0, 6},
        {"1:2;5m", {5}, 0, 5},
        {"99999A", {9999}, 0, 5},
        {"0009998;10000A", {9998, 9999}, 0, 13},
        {"?25h", {25}, '?', 3},
        {"=90;1m", {90, 1}, '=', 5},
        {">c", {}, '>', 1},
        {"1;?2h", {1}, 0, 4},
        {";;", {-1, -1}, 0, 2},
        {"38;5;196m", {38, 5, 196}, 0, 8},
        {"5 q", {5}, 0, 1},
    };
    for (const Case& c : cases) {
        seq_clear_params();
        EXPECT_EQ(seq_parse_params(c.text), c.consumed) << c.text;
        EXPECT_EQ(collected(), c.params) << c.text;
        EXPECT_EQ(seq_prefix(), c.prefix) << c.text;
    }
}

TEST_F(SeqParamsTest, PlainParametersAreTakenUpToTheFinalByteOnly) {
    // Digits and ";" up to a final byte within n bytes: the bytes before the final are taken and
    // the values listed, as seq_parse_params lists them. Anything else answers -1 and leaves the
    // list as it was.
    struct Case {
        std::string text;
        int n;
        int taken;
        std::vector<int> params;
    };
    const Case cases[] = {
        {"1;2H", 4, 3, {1, 2}},
        {"24;80Hxyz", 9, 5, {24, 80}},
        {";5H", 3, 2, {-1, 5}},
        {"1;m", 3, 2, {1}},
        {";;m", 3, 2, {-1, -1}},
        {"m", 1, 0, {}},
        {"99999A", 6, 5, {9999}},
        {"0009998;10000;00012A", 20, 19, {9998, 9999, 12}},
        {"1;33;44m", 8, 7, {1, 33, 44}},
        {"123;4H", 6, 5, {123, 4}},
        {"12H", 3, 2, {12}},
        {"1H", 2, 1, {1}},
        {"123", 3, -1, {}},
        {"7", 1, -1, {}},
        {"12;34H", 5, -1, {}},   // the final byte lies past n
        {"12;", 3, -1, {}},      // the block ends after ";"
        {"12", 2, -1, {}},       // the block ends in the digits
        {"H", 0, -1, {}},
        {"1:2m", 4, -1, {}},     // a sub-parameter
        {"?25h", 4, -1, {}},     // a private prefix
        {"5 q", 3, -1, {}},      // an intermediate
        {"5\r;1H", 5, -1, {}},  // a control inside
        {"5\x9bH", 3, -1, {}},  // a C1 byte where the final should be
    };
    for (const Case& c : cases) {
        seq_clear_params();
        // This earlier entry shows that a success appends after it and a refusal leaves it alone.
        seq_push_param(7);
        const auto* text = reinterpret_cast<const unsigned char*>(c.text.data());
        EXPECT_EQ(seq_take_plain_params(text, c.n), c.taken) << c.text;
        std::vector<int> want{7};
        if (c.taken >= 0)
            want.insert(want.end(), c.params.begin(), c.params.end());
        EXPECT_EQ(collected(), want) << c.text;
    }
    // A null text is refused even when the length is not zero.
    EXPECT_EQ(seq_take_plain_params(nullptr, 4), -1);
}

TEST_F(SeqParamsTest, ListKeepsAtMostOneHundredValues) {
    std::string text;
    // Value i lands at position i + 1, so position 100 holds 99 and the values from 100 on are
    // dropped.
    for (int i = 0; i < 150; ++i)
        text += std::to_string(i) + ";";
    seq_parse_params(text.c_str());
    EXPECT_EQ(seq_param_count(), seq_max_params);
    EXPECT_EQ(seq_param_at(100), 99);
    EXPECT_EQ(seq_param_at(101), -1);
    // A push on a full list adds nothing and answers the unchanged count.
    EXPECT_EQ(seq_push_param(7), seq_max_params);
}

TEST_F(SeqParamsTest, ReadersAndPredicates) {
    EXPECT_TRUE(seq_no_params());
    EXPECT_EQ(seq_next_param(), -1);
    EXPECT_EQ(seq_param_at(0), -1);

    seq_parse_params("4;7");
    EXPECT_FALSE(seq_one_param());
    EXPECT_EQ(seq_next_param(), 4);
    EXPECT_EQ(seq_next_param(), 7);
    // The end of the list reads as -1, the same as an omitted value, so only the count tells them
    // apart.
    EXPECT_EQ(seq_next_param(), -1);

    seq_clear_params();
    seq_parse_params("?3");
    EXPECT_TRUE(seq_prefix_is_question());
    EXPECT_FALSE(seq_has_no_prefix());
    // A prefix makes this false although the list holds one value; removing just the prefix below
    // turns it true.
    EXPECT_FALSE(seq_one_param());
    EXPECT_FALSE(seq_no_params());
    seq_set_prefix(0);
    EXPECT_TRUE(seq_one_param());

    seq_clear_params();
    seq_set_prefix('=');
    EXPECT_TRUE(seq_prefix_is_equals());
    // A prefix alone, with an empty list, already counts as having parameters.
    EXPECT_FALSE(seq_no_params());
    seq_clear_params();
    EXPECT_TRUE(seq_no_params());
}

}  // namespace

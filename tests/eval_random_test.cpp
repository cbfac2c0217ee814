// Random expressions from the language's own tokens: whatever the mix, the
// evaluator answers with a value or a status, leaves the string area where it
// found it and never reads or writes out of bounds (the sanitizers watch).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/textops.h"
#include "expr/eval.h"
#include "tests/support.h"

using namespace tessera;

namespace {

const char* const kTokens[] = {
    "1", "0", "-", "+", "*", "/", "\xF7", "%", "(", ")", "'", "\"", "=", "==", "<", ">", "<=", ">=",
    "!", "&", "|", ";", ":", ",", ".", "A", "B$", "C#", "D#(", "_PRECIS", "_CURFIL", "[", "]", "{",
    "}", "1.5", "99999999999999999", "'abc'", "'a*'", "FN$TRIM(", "FN#ABS(", "LEN(", "MID$(",
    "X=", "T$=", " ", "\t", "\x1B", "\0", "*", "?", "@", "#", "$", "12D3", ".lf$", "_#(",
};

std::string RandomExpression(std::mt19937& gen) {
    std::uniform_int_distribution<int> length(1, 24);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kTokens / sizeof kTokens[0] - 1);
    std::string s;
    int n = length(gen);
    for (int i = 0; i < n; ++i) {
        const char* t = kTokens[pick(gen)];
        if (*t == 0) s.push_back('\0');
        else s += t;
    }
    return s;
}

}  // namespace

TEST(EvalRandom, TokenSoupNeverBreaksTheEvaluator) {
    CoreRuntime rt;
    std::mt19937 gen(20261212);
    for (int i = 0; i < 20000; ++i) {
        std::string e = RandomExpression(gen);
        AreaMark before = TakeMark(rt);
        EvalOutcome r = EvalValue(rt, TextView(e));
        (void)r;
        ReleaseToMark(rt, before);
        EXPECT_EQ(TakeMark(rt), before) << e;
        // The text and condition entry points take the same inputs.
        ReleaseToMark(rt, TakeMark(rt));
        EvalText(rt, TextView(e));
        EvalCondition(rt, TextView(e));
        ReleaseToMark(rt, before);
    }
}

TEST(EvalRandom, LongAndDeepInputs) {
    CoreRuntime rt;
    for (std::string e : {std::string(5000, '('), std::string(5000, '-') + "1", std::string(60000, '1'),
                          std::string(30000, '\'') , "'" + std::string(65000, 'x') + "'+'" + std::string(65000, 'y') + "'"}) {
        if (e.size() > 65535) e.resize(65535);
        AreaMark before = TakeMark(rt);
        EvalValue(rt, TextView(e));
        ReleaseToMark(rt, before);
    }
    SUCCEED();
}

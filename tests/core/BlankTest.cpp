// The blank test over absent, empty, white-space and look-alike texts.
#include "Blank.h"

#include <gtest/gtest.h>

using Tavro::Updater::Core::fromUtf8;
using Tavro::Updater::Core::isBlank;

TEST(Blank, TableOfTexts)
{
    struct Case {
        const char* name;
        std::string_view utf8;
        bool blank;
    };
    // Unicode white space, such as the ideographic, no-break, em and next-line spaces and the line
    // and paragraph separators, counts as blank, while zero-width space, byte-order mark and NUL
    // do not; the NUL row needs its explicit length of 1, since the literal alone would make an
    // empty view.
    const Case cases[] = {
        {"empty", "", true},
        {"space", " ", true},
        {"spaces and tabs", " \t \t", true},
        {"line ends", "\r\n\v\f", true},
        {"ideographic space U+3000", "\u3000", true},
        {"no-break space U+00A0", "\u00A0", true},
        {"em space U+2003", "\u2003", true},
        {"next line U+0085", "\u0085", true},
        {"line and paragraph separators", "\u2028\u2029", true},
        {"mixed white space", " \u3000\t\u00A0\u202F\u205F", true},
        {"zero-width space U+200B is not white space", "\u200B", false},
        {"byte-order mark U+FEFF is not white space", "\uFEFF", false},
        {"text", "C:\\App", false},
        {"text between spaces", "  a  ", false},
        {"nul", std::string_view("\0", 1), false},
    };
    for (const Case& c : cases) {
        // Names the row in any failure message, since all rows run inside one test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isBlank(fromUtf8(c.utf8)), c.blank);
    }
}

TEST(Blank, AbsentIsBlank)
{
    // An absent text counts as blank, the same as an empty one.
    EXPECT_TRUE(isBlank(std::nullopt));
}

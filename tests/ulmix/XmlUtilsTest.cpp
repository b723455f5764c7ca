/*
 * Checks the XML reader, the XML writer and the test for text that XML can carry. Reading is
 * limited by a Limits value, and input that breaks a cap, is malformed or brings its own
 * declarations is refused with E_INVALIDARG. A parsed document is walked from its root through
 * child and sibling elements. The writer is driven in order from CreateFile to Finish and must
 * never replace a file that already exists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ulmix/XmlUtils.h"

namespace {

using XmlUtils::Limits;
using XmlUtils::XmlDocument;

TEST(XmlReader, RefusesWhatCouldLoadOrExpandAnythingAndWhatPassesItsCaps) {
    Limits small;
    small.maxBytes = 200;
    small.maxDepth = 3;
    // With maxDepth 3, a, b and c are allowed and d is one level too deep. The large text has 307
    // bytes against a cap of 200. The NUL case gives its length of 8, since the literal would
    // otherwise end after "<a>". The declared UTF-16 is accepted although the bytes are UTF-8, so
    // the declaration does not decide how they are decoded.
    const struct {
        const char* what;
        std::string text;
        HRESULT expected;
    } cases[] = {
        {"plain", "<a x=\"1\"><b/></a>", S_OK},
        {"at the depth cap", "<a><b><c/></b></a>", S_OK},
        {"deeper than the cap", "<a><b><c><d/></c></b></a>", E_INVALIDARG},
        {"larger than the cap", "<a>" + std::string(300, 'x') + "</a>", E_INVALIDARG},
        {"a NUL byte", std::string("<a>\0</a>", 8), E_INVALIDARG},
        {"an internal subset", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", E_INVALIDARG},
        {"an external DTD", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/x.dtd\"><a/>", E_INVALIDARG},
        {"an undeclared entity", "<a>&x;</a>", E_INVALIDARG},
        {"a declaration that names another encoding", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", S_OK},
        {"truncated", "<a><b></a>", E_INVALIDARG},
        {"two roots", "<a/><b/>", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        std::string detail;
        EXPECT_EQ(doc.Parse(c.text, small, &detail), c.expected) << c.what << ": " << detail;
    }
}

TEST(XmlReader, ReadsAttributesAndText) {
    XmlDocument doc;
    ASSERT_EQ(doc.Parse("<r xmlns=\"urn:x\"><e name=\"caf&#233; &amp; co\">text <!-- c --> more</e><f/></r>", Limits(), nullptr),
              S_OK);
    XmlUtils::XmlElement e = doc.Root().FirstChild();
    EXPECT_EQ(doc.Root().NamespaceUri(), "urn:x");
    EXPECT_EQ(e.Name(), "e");
    std::u16string name;
    ASSERT_TRUE(e.Attribute("name", name));
    EXPECT_EQ(name, u"caf\u00e9 & co");
    EXPECT_FALSE(e.Attribute("other", name));
    // The comment is left out and the text on both sides is joined, so the two blanks around it
    // remain.
    EXPECT_EQ(e.TextUtf8(), "text  more");
    EXPECT_EQ(e.Next().Name(), "f");
    // Stepping past the last sibling gives an element that tests as false, which is how a walk
    // ends.
    EXPECT_FALSE(e.Next().Next());
}

TEST(XmlWriter, CreatesItsFileOnlyWhereNothingIs) {
    const auto dir = std::filesystem::temp_directory_path() / ("xmlwriter-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "out.xml";
    {
        // The scope ends the writer's life before the file is read back.
        XmlUtils::XmlWriter w;
        ASSERT_EQ(w.CreateFile(file.u16string()), S_OK);
        EXPECT_TRUE(w.Created());
        w.StartElement("a");
        w.Attribute("q", u"\"<&>\"");
        w.Text(u"x < y");
        w.EndElement();
        EXPECT_EQ(w.Finish(), S_OK);
    }
    std::stringstream s;
    s << std::ifstream(file).rdbuf();
    // Only a part is searched for, so anything the writer puts before the root does not matter.
    // Attribute values also need their quotes escaped, or the value would end early.
    EXPECT_NE(s.str().find("<a q=\"&quot;&lt;&amp;&gt;&quot;\">x &lt; y</a>"), std::string::npos);
    XmlUtils::XmlWriter again;
    EXPECT_EQ(again.CreateFile(file.u16string()), XML_E_FILE_EXISTS);
    // Created stays false after the refusal, which tells this writer that the file is not its own
    // to remove.
    EXPECT_FALSE(again.Created());
    again.Discard();  // removes nothing it did not make
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove_all(dir);
}

TEST(XmlText, TellsWhatXmlCannotHold) {
    EXPECT_TRUE(XmlUtils::IsXmlText(u"tab\tline\nend \U0001F600"));
    // A lone carriage return is refused because an XML parser turns a literal one into a line
    // feed, so it would not come back. Half surrogate pairs, U+0001 and U+FFFE are not XML
    // characters at all, while the complete pair above is accepted.
    for (std::u16string bad : {std::u16string(u"a\x0001"), std::u16string(u"\r"), std::u16string(1, char16_t(0xD800)),
                               std::u16string(1, char16_t(0xDC00)) + u"x", std::u16string(u"\xFFFE")})
        EXPECT_FALSE(XmlUtils::IsXmlText(bad));
}

}  // namespace

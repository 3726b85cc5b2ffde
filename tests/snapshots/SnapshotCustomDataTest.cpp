// A creator's custom data as the snapshot and recording readers show it: the texts of an XML
// document, else its lines as text or in hexadecimal; every line to the file-information lines
// and the log.

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "SnapshotTestKit.h"
#include "snapshots/SnapshotReader.h"

using namespace snaptest;

namespace
{

// A reader of no format that only shows custom data, as the SZX and RZX creator blocks do.
class CustomDataReader : public SnapshotReader
{
public:
    explicit CustomDataReader(SnapshotHost& host)
        : SnapshotReader(host, FileType::szx, MakeSource(std::vector<uint8_t>{0}, "t.szx"))
    {
    }
    void Show(const std::string& bytes)
    {
        InterpretAndDisplayCustomData(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
};

TEST(SnapshotCustomDataTest, LinesOfTextXMLAndBytes)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"plain text", "abc", {"  abc"}},
        {"bytes", std::string("\x01\xFF\x41", 3), {" $01FF41"}},
        {"CR LF, LF at the end, an empty line",
         "one\r\ntwo\n\nthree\n",
         {"  one", "  two", "  ", "  three"}},
        {"UTF-8 is shown in hexadecimal", "caf\xC3\xA9", {" $636166C3A9"}},
        {"a tab is text", "a\tb", {"  a\tb"}},
        {"XML texts under their elements",
         "<Creator><Producer>X &amp; Y</Producer>"
         "<Build><Date>2024</Date></Build></Creator>",
         {"  Producer: X & Y", "  Date: 2024"}},
        {"CDATA is left out", "<r><![CDATA[hidden]]><e>shown</e></r>", {"  e: shown"}},
        {"only the first element", "<?xml version=\"1.0\"?><!-- c --><a>1</a><b>2</b>", {"  a: 1"}},
        {"whitespace kept", "<a> x </a>", {"  a:  x "}},
        {"not well-formed",
         "<a><b>text</b>",
         {"Unable to parse the data as XML. TinyXML-2 Error #" +
              std::to_string(static_cast<int>(tinyxml2::XML_ERROR_PARSING)),
          "  <a><b>text</b>"}},
        {"a declaration only", "<?xml version=\"1.0\"?>\n", {"  <?xml version=\"1.0\"?>"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SettingsGuard settings;
        FakeHost host;
        CustomDataReader reader(host);
        host.fileInfo.SetCollecting(true);
        LogCapture::Get().Clear();
        reader.Show(c.bytes);
        std::vector<std::string> logged;
        for (const auto& [severity, text] : LogCapture::Get().lines)
        {
            EXPECT_EQ(severity, 0);
            logged.push_back(text);
        }
        std::vector<std::string> tagged;
        for (const std::string& line : c.lines)
            tagged.push_back("[SNPR] " + line);
        EXPECT_EQ(logged, tagged);
        EXPECT_EQ(host.fileInfo.GetLines(), c.lines);
    }
}

} // namespace

// Tests of the device-information file reader: where the files lie and what it refuses.
#include <json/json.h>
#include <malloc.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/device_info/parsers/DeviceInfoJsonParser.h"
#include "kiv_core/device/device_info/parsers/DeviceInfoParserFactory.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "tests/kiv_core/device_info_fixture.h"
#include "tests/kiv_core/kiv_test_env.h"

namespace {

using kiv_core::DeviceInfoJsonParser;
using kiv_core::KivGeneralException;

class ParserTest : public kiv_test::DeviceInfoTest {
 protected:
  // Constructing the parser already reads the file, so the id's document must exist in the
  // expected directory before this is called.
  std::string DirOf(const std::string &id) { return DeviceInfoJsonParser(id).GetJsonDirName(); }

  // The message of the KivGeneralException that `action` throws.
  template <typename Action>
  static std::string Failure(Action action) {
    // Only KivGeneralException is turned into text. Another type, such as Json::LogicError, passes
    // through and fails the test, and the fallback string matches none of the expected messages.
    try {
      action();
    } catch (const KivGeneralException &error) {
      return error.what();
    }
    return "(no exception)";
  }
};

// The body of one id's entry; the test wraps it in an object under the id to make a whole
// document.
const char kSmall[] = R"({"general_info": {"device_name": "X"}})";

TEST_F(ParserTest, DirectoryComesFromTheConfigurationOrBesideTheExecutable) {
  struct Case {
    const char *config;  // null: no configuration file
    std::string directory;
  };
  const std::string fallback = kiv_test::ExecutableDir() + "/device_info/json";
  // Prefix and location are joined with no separator, so "/opt/p" and "d" give "/opt/pd", and only
  // "/json" is added. The order of the two lines does not matter. If either key is missing, the
  // other is ignored too and the directory beside the executable is used.
  const Case cases[] = {
      {"kiv_prefix_location=/opt/p\ndevice_info=/d\n", "/opt/p/d/json"},
      {"kiv_prefix_location=/opt/p\ndevice_info=d\n", "/opt/pd/json"},
      {"device_info=/d\nkiv_prefix_location=/opt/p\n", "/opt/p/d/json"},
      {"kiv_prefix_location=/opt/p\n", fallback},
      {"device_info=/d\n", fallback},
      {nullptr, fallback},
  };
  for (const Case &c : cases) {
    test_support::TempTree tree;
    if (c.config) tree.File("/etc/kiv/kiv.conf", c.config);
    // Placed only in the expected directory, so a parser that looked elsewhere would throw before
    // the comparison.
    tree.File(c.directory + "/0xabc.json", std::string("{\"0xabc\": ") + kSmall + "}");
    EXPECT_EQ(DirOf("0xabc"), c.directory) << (c.config ? c.config : "(no file)");
  }
}

TEST_F(ParserTest, UntrimmedConfigurationValuesBecomePartOfThePath) {
  tree_.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/opt/p \ndevice_info=/d\r\n");
  // The blank after the prefix and the '\r' after the location are kept, as the configuration
  // reader does not trim. The files are then sought in directories with those characters in their
  // names.
  std::string message = Failure([] { DeviceInfoJsonParser("0x1"); });
  EXPECT_EQ(message, "-E- device info JSON not found at: /opt/p /d\r/json/0x1.json\n");
}

TEST_F(ParserTest, ConstructionFailuresAreLoggedAndThrown) {
  kiv_test::PrintLogEnv env("0");
  Configure("/opt", "/kiv");
  const std::string dir = "/opt/kiv/json";
  struct Case {
    const char *id;
    std::string content;  // empty: no file
    std::string message;
  };
  // The id must match the member name as text: neither "0xABC" nor "0x0abc" stands for 0xabc, and
  // a null entry counts as absent. The last document ends after ten characters, so the JSON reader
  // reports column 11, and its text is passed on without the "-E-" prefix of the other messages.
  const Case cases[] = {
      {"0x10", "", "-E- device info JSON not found at: /opt/kiv/json/0x10.json\n"},
      {"0x11", "{\"0x12\": {}}", "-E- Unsupported Device ID 0x11\n"},
      {"0x13", "{\"0x13\": null}", "-E- Unsupported Device ID 0x13\n"},
      {"0xabc", "{\"0xABC\": {}, \"0x0abc\": {}}", "-E- Unsupported Device ID 0xabc\n"},
      {"0x14", "{\"0x14\": {", "* Line 1, Column 11\n  Missing '}' or object member name\n\n"},
  };
  for (const Case &c : cases) {
    // Empty content means that no file is written, which gives the "not found" row.
    if (!c.content.empty()) Document(dir, c.id, c.content);
    std::string message;
    std::string out = kiv_test::CaptureOut([&] {
      message = Failure([&] { kiv_core::DeviceInfoParserFactory::CreateInstance(c.id, JSON_PARSER); });
    });
    EXPECT_EQ(message, c.message) << c.id;
    EXPECT_NE(out.find("[Error]"), std::string::npos) << c.id;
  }
  EXPECT_EQ(Failure([] {
              // The file 0x11.json exists by now but lacks its entry. Getting the factory's own
              // message instead of "Unsupported Device ID" shows that the parser type is checked
              // before the file is read.
              kiv_core::DeviceInfoParserFactory::CreateInstance("0x11", static_cast<eParserType>(1));
            }),
            "Unknown DeviceInfoParser object\n");
}

TEST_F(ParserTest, DirectoryInPlaceOfTheFileCannotBeOpened) {
  Configure("/opt", "/kiv");
  // A directory of that name passes the existence check, so the failure comes from the later step
  // of opening it and has a different message.
  tree_.Dir("/opt/kiv/json/0x20.json");
  EXPECT_EQ(Failure([] { DeviceInfoJsonParser("0x20"); }),
            "-E- unable to open file: /opt/kiv/json/0x20.json\n");
}

TEST_F(ParserTest, FieldsConvertByTheJsonLibrarysRules) {
  Configure("/opt", "/kiv");
  Entry("/opt/kiv/json", "0x30", R"({
    // comments are allowed
    "g": {"text": "abc", "number": 42, "negative": -7, "yes": true, "nothing": null,
          /* block comment */
          "big": 2147483648, "list": [1, -1, 7], "empty": [], "scalar": 5,
          "word": "12", "object": {"a": 1}, "mixed": [1, "x"]},
    "s": "not a group"})");
  DeviceInfoJsonParser parser("0x30");
  EXPECT_EQ(parser.GetFieldValueAsString("text", "g"), "abc");
  EXPECT_EQ(parser.GetFieldValueAsString("number", "g"), "42");
  EXPECT_EQ(parser.GetFieldValueAsString("yes", "g"), "true");
  EXPECT_EQ(parser.GetFieldValueAsInt("number", "g"), 42);
  EXPECT_EQ(parser.GetFieldValueAsInt("negative", "g"), -7);
  EXPECT_EQ(parser.GetFieldValueAsInt("yes", "g"), 1);
  EXPECT_TRUE(parser.GetFieldValueAsBool("yes", "g"));
  EXPECT_TRUE(parser.GetFieldValueAsBool("number", "g"));
  // Elements are returned as unsigned 32-bit values, so -1 comes back as 4294967295 instead of
  // being refused.
  EXPECT_EQ(parser.GetFieldValueAsVector("list", "g"), (std::vector<uint32_t>{1, 4294967295u, 7}));
  EXPECT_TRUE(parser.GetFieldValueAsVector("empty", "g").empty());
  // A scalar or a string has no elements and gives an empty vector, without an error. An object is
  // different: its members are visited and the call throws.
  EXPECT_TRUE(parser.GetFieldValueAsVector("scalar", "g").empty());
  EXPECT_TRUE(parser.GetFieldValueAsVector("text", "g").empty());

  // Wrong types are the JSON library's own fault, not the library exception.
  EXPECT_THROW(parser.GetFieldValueAsInt("big", "g"), Json::LogicError);
  // A number written as text is not parsed: "12" stays a string and cannot be read as an integer.
  EXPECT_THROW(parser.GetFieldValueAsInt("word", "g"), Json::LogicError);
  EXPECT_THROW(parser.GetFieldValueAsInt("list", "g"), Json::LogicError);
  EXPECT_THROW(parser.GetFieldValueAsString("object", "g"), Json::LogicError);
  EXPECT_THROW(parser.GetFieldValueAsBool("text", "g"), Json::LogicError);
  EXPECT_THROW(parser.GetFieldValueAsVector("object", "g"), Json::LogicError);
  EXPECT_THROW(parser.GetFieldValueAsVector("mixed", "g"), Json::LogicError);
  EXPECT_THROW(parser.GetFieldValueAsInt("x", "s"), Json::LogicError);  // group not an object

  // Absent and null fields, and absent groups, all name the field.
  const std::string missing = "-E- the following field is not available in device_info JSON: ";
  EXPECT_EQ(Failure([&] { parser.GetFieldValueAsInt("nothing", "g"); }), missing + "\"nothing\"\n");
  EXPECT_EQ(Failure([&] { parser.GetFieldValueAsInt("absent", "g"); }), missing + "\"absent\"\n");
  // When the group itself is absent the message still names the field, so it does not tell which
  // of the two was missing.
  EXPECT_EQ(Failure([&] { parser.GetFieldValueAsInt("text", "nogroup"); }), missing + "\"text\"\n");
}

TEST_F(ParserTest, ShapeFaultsOfTheDocumentAreJsonErrors) {
  Configure("/opt", "/kiv");
  Document("/opt/kiv/json", "0x40", "[1, 2]");
  // The constructor looks up the id by name, which an array at the top level does not allow, so
  // the fault shows at once.
  EXPECT_THROW(DeviceInfoJsonParser("0x40"), Json::LogicError);
  Document("/opt/kiv/json", "0x41", "{\"0x41\": [1]}");
  // An entry that is an array is not null, so construction succeeds and the fault appears only
  // when a group is looked up.
  DeviceInfoJsonParser parser("0x41");
  EXPECT_THROW(parser.GetFieldValueAsInt("a", "b"), Json::LogicError);
}

TEST_F(ParserTest, TooDeeplyNestedDocumentIsAParseFailure) {
  // 5000 levels exceed jsoncpp's default nesting limit of 1000, at which its reader throws an
  // exception of its own. The parser has to turn that into a KivGeneralException. This constructor
  // reads from the stream, so no file is needed.
  std::istringstream deep(std::string(5000, '[') + std::string(5000, ']'));
  EXPECT_THROW(DeviceInfoJsonParser("0x1", deep), KivGeneralException);
}

TEST_F(ParserTest, ErrorTextOfALargeMalformedFileNamesTheColumn) {
  // The reader's error text is built from the parsed text. Blocks above a fixed threshold
  // go back to the system when freed, so a text released too early is a crash here rather
  // than a silent read of freed memory.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  Configure("/opt", "/kiv");
  // 200 KiB puts the document above the 128 KiB threshold set above. The ten characters before the
  // blanks put the stray x at column 11 + 204800 = 204811.
  const size_t blanks = 200 * 1024;
  Document("/opt/kiv/json", "0x51", "{\"0x51\": [" + std::string(blanks, ' ') + "x]}");
  EXPECT_EQ(Failure([] { DeviceInfoJsonParser("0x51"); }),
            "* Line 1, Column " + std::to_string(11 + blanks) +
                "\n  Syntax error: value, object or array expected.\n\n");
}

TEST_F(ParserTest, EveryParserReadsTheFileAgain) {
  Configure("/opt", "/kiv");
  Entry("/opt/kiv/json", "0x50", R"({"g": {"v": 1}})");
  DeviceInfoJsonParser first("0x50");
  // Overwrites the file while the first parser is alive. That parser keeps the document it read at
  // construction, and the second must read anew and not take a shared copy.
  Entry("/opt/kiv/json", "0x50", R"({"g": {"v": 2}})");
  DeviceInfoJsonParser second("0x50");
  EXPECT_EQ(first.GetFieldValueAsInt("v", "g"), 1);
  EXPECT_EQ(second.GetFieldValueAsInt("v", "g"), 2);
}

}  // namespace

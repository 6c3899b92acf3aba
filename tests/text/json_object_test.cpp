/*
 * Tests JsonObject, which keeps a JSON document inside a script engine component and answers reads
 * and writes by dotted paths. Each fixture test calls init first. A parse that fails leaves a null
 * document, and a parse must treat its text as data only, never running it in the engine. The
 * tests also check nesting, size and heap limits, UTF-8 round trips and the building operations.
 * For lifecycle they check that copies share one engine, that get_object makes a separate one, and
 * that each init is balanced in the platform's component count, even when the engine is
 * unavailable.
 */
#include "text/json_object.h"

#include "platform/components.h"
#include "text/script_engine.h"
#include "text/text_components.h"

#include <gtest/gtest.h>

using namespace yejian::text;
namespace platform = yejian::platform;

namespace {

class JsonObjectTest : public testing::Test {
protected:
    // init must come before any other call; the lifecycle tests show that each init adds one to
    // the component initialisation depth.
    void SetUp() override { json.init(); }

    // The type of a global in the object's engine, read through the document: answers must
    // never reach the engine's globals.
    std::string type_of_global(const std::string& name)
    {
        // Resetting to an empty object first means the probe member can be set whatever the test
        // parsed, such as an array or a string.
        json.reset(JsonObject::reset_to_object);
        // set_raw stores the value of the expression itself, so the typeof is worked out inside
        // the engine and its answer comes back as text.
        json.set_raw("probe", "typeof " + name);
        return json.get_text("probe");
    }

    JsonObject json;
};

TEST_F(JsonObjectTest, ReadsAnswersByPath)
{
    // Long integers such as 123456789012345 must come back as plain digits, not in exponent form;
    // the second argument of get_text asks for the value as JSON, quotes included.
    ASSERT_TRUE(json.parse(R"({"user":{"urlname":"abc","id":12345,"n":987654321,
        "pin":123456789012345,"boards":[{"title":"a"},{"title":"b"},{"title":"c"}]}})"));
    EXPECT_EQ(json.get_text("user.urlname"), "abc");
    EXPECT_EQ(json.get_text("user.urlname", true), "\"abc\"");
    EXPECT_EQ(json.get_number("user.id"), 12345);
    EXPECT_EQ(json.get_text("user.n"), "987654321");
    EXPECT_EQ(json.get_text("user.pin"), "123456789012345");
    EXPECT_EQ(json.get_text("user.boards[" + std::to_string(2) + "].title"), "c");
    EXPECT_EQ(json.member_count("user.boards"), 3);
    // With no path, the count covers the whole document: one member, user.
    EXPECT_EQ(json.member_count(), 1);

    // A missing last member reads as 0 or as empty text. member_count tells the two kinds of miss
    // apart: it gives -2 when the parent exists but the member doesn't, and 0 when the parent is
    // missing too.
    EXPECT_EQ(json.get_number("user.missing"), 0);
    EXPECT_EQ(json.get_text("user.missing"), "");
    EXPECT_EQ(json.get_text("missing.member"), "");
    EXPECT_EQ(json.get_number("missing.member"), 0);
    EXPECT_EQ(json.member_count("user.missing"), -2);
    EXPECT_EQ(json.member_count("missing.member"), 0);
    EXPECT_EQ(json.get_text(""), ""); // "da." does not compile
}

TEST_F(JsonObjectTest, PathStartingWithIndexJoinsWithoutDot)
{
    // A path that begins with an index is joined to the document with no dot, so "[0].title" reads
    // the first element's title.
    ASSERT_TRUE(json.parse(R"([{"title":"first"},{"title":"second"}])"));
    EXPECT_EQ(json.get_text("[0].title"), "first");
    EXPECT_EQ(json.get_text("[1].title"), "second");
    EXPECT_EQ(json.member_count(), 2);
}

TEST_F(JsonObjectTest, ParseResultFollowsTheDocument)
{
    struct Case {
        const char* text;
        bool parsed;
    };
    // Only strict JSON parses. Bare scalars are taken, but null is refused, as are undefined,
    // unquoted or single-quoted keys, trailing commas, unclosed input and two documents in a row.
    const Case cases[] = {
        {"[]", true},  {"{}", true},      {"0", true},       {"true", true},      {"\"abc\"", true},
        {"", false},   {"null", false},   {"{a:1}", false},  {"{'a':1}", false},  {"[1,]", false},
        {"{", false},  {"undefined", false}, {"not json", false}, {"[1] [2]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json.parse(c.text), c.parsed) << c.text;
}

TEST_F(JsonObjectTest, FailedParseLeavesNullDocument)
{
    // A failed parse drops the previous document instead of keeping it, so no stale member can be
    // read after an answer that isn't JSON. Of the null document, member_count gives -2 and
    // to_json gives "null".
    ASSERT_TRUE(json.parse(R"({"boards":[1,2,3],"id":7})"));
    EXPECT_FALSE(json.parse("<html>busy</html>"));
    EXPECT_EQ(json.get_text("id"), "");
    EXPECT_EQ(json.get_number("id"), 0);
    EXPECT_EQ(json.member_count("boards"), 0);
    EXPECT_EQ(json.member_count(), -2);
    EXPECT_EQ(json.to_json(), "null");
}

TEST_F(JsonObjectTest, JsonStringBecomesTheDocument)
{
    // A string document still has the members of a string, so its length reads as 3.
    ASSERT_TRUE(json.parse("\"abc\""));
    EXPECT_EQ(json.type_of(), JsonObject::type_string);
    EXPECT_EQ(json.to_json(), "\"abc\"");
    EXPECT_EQ(json.get_number("length"), 3);
}

TEST_F(JsonObjectTest, HostileAnswersAreNeverRun)
{
    // These texts hold endless loops and writes to globals: if any of them ran, the parse would
    // hang or x would be defined.
    const std::string hostile[] = {
        "(function(){while(1){}})()",
        "(function(){x=1})()",
        "this.x=1",
        "x=1,{\"a\":1}",
        "\"this.x=1\"", // a JSON string: the document, not code
    };
    for (const auto& text : hostile) {
        // The parse result is ignored here; only the state of the engine's globals is checked.
        json.parse(text);
        EXPECT_EQ(type_of_global("x"), "undefined") << text;
    }
    EXPECT_FALSE(json.parse("this.x=1"));
    EXPECT_TRUE(json.parse("\"this.x=1\""));
    EXPECT_EQ(json.to_json(), "\"this.x=1\"");
}

TEST_F(JsonObjectTest, DeeplyNestedAnswerIsRefused)
{
    // 100000 levels are past what the parser takes, so the parse fails and the document is null.
    const int depth = 100000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_FALSE(json.parse(nested));
    EXPECT_EQ(json.type_of(), JsonObject::type_null);
    // Nesting the parser takes is still read and written without exhausting the stack.
    const int taken = 900;
    // 900 levels are accepted. Writing them back and reading [0] must also work at that depth; [0]
    // is an array of empty arrays, so it reads as empty text.
    ASSERT_TRUE(json.parse(std::string(taken, '[') + std::string(taken, ']')));
    EXPECT_EQ(json.to_json(), std::string(taken, '[') + std::string(taken, ']'));
    EXPECT_EQ(json.get_text("[0]"), "");
    EXPECT_EQ(json.member_count(), 1);
}

TEST_F(JsonObjectTest, HugeAnswersParseAsData)
{
    // 20 MiB between quotes is one string value and parses; the same bytes without quotes are not
    // JSON and leave a null document.
    const std::size_t size = 20u << 20;
    EXPECT_TRUE(json.parse("\"" + std::string(size, 'a') + "\""));
    EXPECT_EQ(json.get_number("length"), static_cast<double>(size));
    EXPECT_FALSE(json.parse(std::string(size, 'a')));
    EXPECT_EQ(json.type_of(), JsonObject::type_null);
}

// An answer that would take more than the engine's heap ceiling reads as one without the
// member asked for, as any answer that is not JSON; the next answer reads as usual.
TEST_F(JsonObjectTest, AnAnswerPastTheHeapCeilingReadsAsHavingNoMembers)
{
    // About 4 MiB of "[]," each three bytes making one more array. It and the 40 MiB string go
    // past the heap ceiling in two different ways: many small objects, and one large one.
    const std::string wide = [] {
        std::string text = "[";
        while (text.size() < (4u << 20))
            text += "[],";
        return text + "[]]";
    }();
    const std::string long_text = "\"" + std::string(40u << 20, 'a') + "\"";
    for (const std::string* answer : {&wide, &long_text}) {
        // Each oversized answer is followed by a normal one in the same object, so a failure that
        // left the engine unusable would show on the next parse.
        EXPECT_FALSE(json.parse(*answer));
        EXPECT_EQ(json.get_number("id"), 0);
        EXPECT_EQ(json.get_text("pin.pin_id"), "");
        ASSERT_TRUE(json.parse(R"({"id":5,"pin":{"pin_id":"77"}})"));
        EXPECT_EQ(json.get_number("id"), 5);
        EXPECT_EQ(json.get_text("pin.pin_id"), "77");
    }
}

TEST_F(JsonObjectTest, TextsKeepChineseAndEmoji)
{
    const std::string scenery = "\xE9\xA3\x8E\xE6\x99\xAF\xF0\x9F\x98\x80"; // 风景 and an emoji
    ASSERT_TRUE(json.parse("{\"t\":\"" + scenery + "\",\"e\":\"\\u4e2d\\ud83d\\ude00\"}"));
    EXPECT_EQ(json.get_text("t"), scenery);
    EXPECT_EQ(json.get_text("t", true), "\"" + scenery + "\"");
    EXPECT_EQ(json.get_number("t.length"), 4); // the emoji is two UTF-16 units inside
    EXPECT_EQ(json.get_text("e"), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    json.set_text("u", scenery);
    EXPECT_EQ(json.get_text("u"), scenery);
    // to_json writes the non-ASCII characters as UTF-8 rather than as escapes, and keeps members
    // in the order they were added.
    EXPECT_EQ(json.to_json(), "{\"t\":\"" + scenery + "\",\"e\":\"\xE4\xB8\xAD\xF0\x9F\x98\x80\",\"u\":\"" + scenery + "\"}");
}

TEST_F(JsonObjectTest, QuotedValueWithApostropheLeavesDocumentUnchanged)
{
    // Text with an apostrophe or a line break is not written at all, not even in part, so the old
    // value stays.
    ASSERT_TRUE(json.parse(R"({"a":"b"})"));
    json.set_text("a", "it's");
    EXPECT_EQ(json.get_text("a"), "b");
    json.set_text("a", "two\nlines");
    EXPECT_EQ(json.to_json(), R"({"a":"b"})");
}

TEST_F(JsonObjectTest, BuildingOperationsWriteTheirStatements)
{
    // The fixture's document starts as an empty object, so the setters build it one member at a
    // time.
    json.set_text("s", "text");
    // A third argument of true stores the text as JSON instead of as a string; empty text taken
    // that way becomes an empty object.
    json.set_text("o", R"({"k":[1,2]})", true);
    json.set_text("e", "", true);
    json.set_raw("r", "1+2");
    // Numbers keep thirteen significant digits, so a third becomes 0.3333333333333 and
    // 12345678901234 becomes 12345678901230.
    json.set_number("n", 1.0 / 3);
    json.set_number("big", 12345678901234.0);
    EXPECT_EQ(json.to_json(),
              R"({"s":"text","o":{"k":[1,2]},"e":{},"r":3,"n":0.3333333333333,"big":12345678901230})");
    EXPECT_EQ(json.get_json("o"), R"({"k":[1,2]})");
    EXPECT_TRUE(json.has_member("o.k"));
    EXPECT_FALSE(json.has_member("missing"));
    EXPECT_FALSE(json.has_member("missing.member"));
    json.remove("o");
    EXPECT_FALSE(json.has_member("o"));

    json.append("x", "missing"); // "missing.map" fails: nothing changes
    EXPECT_FALSE(json.has_member("missing"));
    // append on a member that is not an array replaces the member with a new array holding the
    // appended value, so "not a list" is gone.
    json.set_text("list", "not a list");
    json.append("x", "list");
    json.append("2", "list", true);
    EXPECT_EQ(json.get_json("list"), R"(["x",2])");
    // get_element reads by index, as JSON when given true; an index past the end gives empty text.
    EXPECT_EQ(json.get_element(0, "list"), "x");
    EXPECT_EQ(json.get_element(1, "list", true), "2");
    EXPECT_EQ(json.get_element(5, "list"), "");

    json.reset(JsonObject::reset_to_array);
    json.append("a");
    // set_element at the next free index grows the array, just as append does.
    json.set_element(1, "b");
    json.set_element(2, "[3]", true);
    EXPECT_EQ(json.to_json(), R"(["a","b",[3]])");
    json.remove_element(0);
    EXPECT_EQ(json.to_json(), R"(["b",[3]])");

    // assign replaces the whole document, as a string by default or parsed as JSON when given
    // true; clear then leaves an empty object.
    json.assign("word");
    EXPECT_EQ(json.to_json(), "\"word\"");
    json.assign("[1]", true);
    EXPECT_EQ(json.to_json(), "[1]");
    json.clear();
    EXPECT_EQ(json.to_json(), "{}");
}

TEST_F(JsonObjectTest, MemberNamesIncludeTheInheritedOnes)
{
    ASSERT_TRUE(json.parse(R"({"a":1,"b":{"c":[7]}})"));
    // The vector is overwritten, not added to, so the stale entry must go.
    std::vector<std::string> names = {"stale"};
    json.member_names(names);
    // After an object's or array's own members come toJSONString and parseJSON, which every such
    // value inherits in the engine; a missing path gives an empty list.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "toJSONString", "parseJSON"}));
    json.member_names(names, "b.c");
    EXPECT_EQ(names, (std::vector<std::string>{"0", "toJSONString", "parseJSON"}));
    json.member_names(names, "missing");
    EXPECT_TRUE(names.empty());
}

TEST_F(JsonObjectTest, TypeOfAndReset)
{
    ASSERT_TRUE(json.parse(R"({"s":"x","n":1,"o":{},"a":[],"z":null,"t":true})"));
    EXPECT_EQ(json.type_of("s"), JsonObject::type_string);
    EXPECT_EQ(json.type_of("n"), JsonObject::type_number);
    // Objects read as type_without_map and arrays as type_with_map. Booleans fall under
    // type_other, and a missing member reads as null, like a real null.
    EXPECT_EQ(json.type_of("o"), JsonObject::type_without_map);
    EXPECT_EQ(json.type_of("a"), JsonObject::type_with_map);
    EXPECT_EQ(json.type_of("z"), JsonObject::type_null);
    EXPECT_EQ(json.type_of("missing"), JsonObject::type_null);
    EXPECT_EQ(json.type_of("t"), JsonObject::type_other);
    EXPECT_EQ(json.type_of(), JsonObject::type_without_map);

    const std::string before = json.to_json();
    // A reset code other than the three named ones leaves the document as it was.
    json.reset(3);
    EXPECT_EQ(json.to_json(), before);
    json.reset(JsonObject::reset_to_array);
    EXPECT_EQ(json.to_json(), "[]");
    json.reset(JsonObject::reset_to_object);
    EXPECT_EQ(json.to_json(), "{}");
    json.reset(JsonObject::reset_to_null);
    EXPECT_EQ(json.type_of(), JsonObject::type_null);
}

TEST(JsonObjectLifecycle, CopySharesTheDocumentAndKeepsTheCountBalanced)
{
    // The depth is read first because earlier tests on the thread may have left it above zero, so
    // only the change is checked.
    const int depth = platform::component_init_depth();
    JsonObject json;
    json.init();
    EXPECT_EQ(platform::component_init_depth(), depth + 1);
    {
        // The copy shares the first object's engine and document, so a write through one is seen
        // by the other, and it takes its own count.
        JsonObject twin = json.copy();
        EXPECT_EQ(platform::component_init_depth(), depth + 2);
        twin.set_number("n", 7);
        EXPECT_EQ(json.get_number("n"), 7);
        twin.destroy();
        EXPECT_EQ(platform::component_init_depth(), depth + 1);
    }
    // The engine lives on with its last holder.
    EXPECT_EQ(json.get_number("n"), 7);
    // A second destroy must not lower the count again.
    json.destroy();
    EXPECT_EQ(platform::component_init_depth(), depth);
    json.destroy();
    EXPECT_EQ(platform::component_init_depth(), depth);
}

TEST(JsonObjectLifecycle, GetObjectHoldsASeparateDocument)
{
    const int depth = platform::component_init_depth();
    {
        JsonObject json;
        json.init();
        ASSERT_TRUE(json.parse(R"({"user":{"name":"x","boards":[1,2]}})"));
        // get_object puts the member into a new engine. That is why the count rises, and why a
        // write through user leaves json unchanged.
        JsonObject user = json.get_object("user");
        EXPECT_EQ(platform::component_init_depth(), depth + 2);
        EXPECT_EQ(user.get_text("name"), "x");
        EXPECT_EQ(user.member_count("boards"), 2);
        user.set_text("name", "y");
        EXPECT_EQ(user.get_text("name"), "y");
        EXPECT_EQ(json.get_text("user.name"), "x");

        // A missing member still gives an object, one that holds a null document. Together with
        // init_twice, the count ends four above where it started, and the destructors give all of
        // it back when the block ends.
        JsonObject missing = json.get_object("nothing");
        EXPECT_EQ(missing.type_of(), JsonObject::type_null);
        JsonObject init_twice;
        init_twice.init();
        init_twice.init();
        EXPECT_EQ(platform::component_init_depth(), depth + 4);
    }
    EXPECT_EQ(platform::component_init_depth(), depth);
}

TEST(JsonObjectLifecycle, WithoutEngineEveryOperationIsEmpty)
{
    // Registering first makes sure the engine's id is known before it is marked unavailable.
    register_text_components();
    platform::set_component_available(script_engine_prog_id, false);
    const int depth = platform::component_init_depth();
    {
        JsonObject json;
        json.init();
        EXPECT_FALSE(json.parse(R"({"a":1})"));
        EXPECT_FALSE(json.parse("[]"));
        json.set_text("a", "x");
        EXPECT_EQ(json.get_text("a"), "");
        EXPECT_EQ(json.get_number("a"), 0);
        // Unlike a null document, member_count gives 0 here, not -2, and to_json gives empty text,
        // not "null".
        EXPECT_EQ(json.member_count(), 0);
        EXPECT_EQ(json.to_json(), "");
        EXPECT_EQ(json.get_json("a"), "");
        EXPECT_EQ(json.get_element(0), "");
        EXPECT_FALSE(json.has_member("a"));
        EXPECT_EQ(json.type_of(), JsonObject::type_null);
        std::vector<std::string> names = {"stale"};
        json.member_names(names);
        EXPECT_TRUE(names.empty());
        JsonObject part = json.get_object("a");
        EXPECT_EQ(part.get_text("a"), "");
        JsonObject twin = json.copy();
        EXPECT_FALSE(twin.parse("{}"));
    }
    EXPECT_EQ(platform::component_init_depth(), depth);
    // Availability outlives the test, so it is set back for the tests that follow.
    platform::set_component_available(script_engine_prog_id, true);
}

} // namespace

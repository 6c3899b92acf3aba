/*
 * Tests ScriptEngine, the JavaScript engine component behind the JSON object. A test makes an
 * engine through the platform's component registry under a ComponentScope and chooses the
 * language. It then adds code, evaluates expressions into ScriptValue results read as text, number
 * or truth, or hands the engine a JSON document with AssignJson, which must parse it without
 * running it. Other tests cover failures that give empty values, UTF-16 inside and UTF-8 outside,
 * the heap ceiling of each engine, an unavailable component, and quick reads that must agree with
 * evaluated code.
 */
#include "text/script_engine.h"

#include "text/text_components.h"

#include <gtest/gtest.h>

#include <memory>

using namespace yejian::text;
namespace platform = yejian::platform;

namespace {

class ScriptEngineTest : public testing::Test {
protected:
    // The scope member is built before SetUp runs, so components can be created here; Language
    // must succeed before any code runs.
    void SetUp() override
    {
        register_text_components();
        engine = platform::create_component_as<ScriptEngine>(script_engine_prog_id);
        ASSERT_TRUE(engine);
        ASSERT_TRUE(engine->Language("JavaScript"));
    }

    platform::ComponentScope scope;
    std::shared_ptr<ScriptEngine> engine;
};

TEST_F(ScriptEngineTest, RunsCodeAtGlobalScope)
{
    // Code with CR LF line ends and tabs is accepted, and the functions it defines stay callable
    // from later Eval calls.
    EXPECT_TRUE(engine->AddCode("function twice(x){\r\n\treturn 2*x;\r\n}"));
    // A declaration has no value, so Eval gives undefined rather than a failure.
    EXPECT_EQ(engine->Eval("var da={}").kind(), ScriptValue::Kind::undefined);
    EXPECT_EQ(engine->Eval("da.n=twice(21)").as_number(), 42);
    EXPECT_EQ(engine->Eval("da.n").as_text(), "42");
    // Variables declared in evaluated code, the loop variable included, live on at global scope,
    // so key still holds the last member name.
    EXPECT_EQ(engine->Eval("var ary=''; for (var key in {a:1,b:2}) {ary=ary+ key+','; }").as_text(), "a,b,");
    EXPECT_EQ(engine->Eval("key").as_text(), "b");
}

TEST_F(ScriptEngineTest, FailuresGiveEmptyResults)
{
    // AddCode fails both on syntax errors and on code that throws. A failed Eval reads as empty
    // text, zero and false, just as undefined does; only its kind differs.
    EXPECT_FALSE(engine->AddCode("function ("));
    EXPECT_FALSE(engine->AddCode("throw 1"));
    for (const char* code : {"1+", "missing.member", "null.x", "throw 'x'"}) {
        ScriptValue value = engine->Eval(code);
        EXPECT_EQ(value.kind(), ScriptValue::Kind::failed) << code;
        EXPECT_EQ(value.as_text(), "") << code;
        EXPECT_EQ(value.as_number(), 0) << code;
        EXPECT_FALSE(value.as_truth()) << code;
    }
}

TEST_F(ScriptEngineTest, NothingRunsBeforeTheLanguageIsChosen)
{
    // A fresh engine without a language refuses all code. VBScript is refused, and jscript is
    // taken as JavaScript.
    auto fresh = platform::create_component_as<ScriptEngine>(script_engine_prog_id);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->AddCode("var x=1"));
    EXPECT_EQ(fresh->Eval("1").kind(), ScriptValue::Kind::failed);
    EXPECT_FALSE(fresh->Language("VBScript"));
    EXPECT_TRUE(fresh->Language("jscript"));
    EXPECT_EQ(fresh->Eval("1").as_number(), 1);
}

TEST_F(ScriptEngineTest, EachEngineHasItsOwnHeap)
{
    // A global set in one engine is not visible in a second engine made from the same registry.
    engine->Eval("var shared=1");
    auto other = platform::create_component_as<ScriptEngine>(script_engine_prog_id);
    ASSERT_TRUE(other && other->Language("JavaScript"));
    EXPECT_EQ(other->Eval("typeof shared").as_text(), "undefined");
}

struct ReadingCase {
    const char* code;
    std::string text;
    double number;
    bool truth;
};

TEST_F(ScriptEngineTest, ResultsReadAsTextNumberAndTruth)
{
    // as_number converts as JavaScript's Number() does: spaces around digits still give 12, while
    // anything that is not a number, NaN included, reads as 0. as_text gives empty text for
    // undefined, for null and for an object whose toString throws, and it stops at a zero
    // character.
    const ReadingCase cases[] = {
        {"'abc'", "abc", 0, true},
        {"''", "", 0, false},
        {"' 12 '", " 12 ", 12, true},
        {"12345", "12345", 12345, true},
        {"987654321012345", "987654321012345", 987654321012345, true},
        {"-0", "0", 0, false},
        {"1.5", "1.5", 1.5, true},
        {"1e21", "1e+21", 1e21, true},
        {"0/0", "NaN", 0, false},
        {"true", "true", 1, true},
        {"false", "false", 0, false},
        {"undefined", "", 0, false},
        {"null", "", 0, false},
        {"[1,2]", "1,2", 0, true},
        {"({})", "[object Object]", 0, true},
        {"({toString:function(){throw 1}})", "", 0, true},
        {"'a\\u0000b'", "a", 0, true},
    };
    for (const auto& c : cases) {
        ScriptValue value = engine->Eval(c.code);
        EXPECT_EQ(value.as_text(), c.text) << c.code;
        EXPECT_EQ(value.as_number(), c.number) << c.code;
        EXPECT_EQ(value.as_truth(), c.truth) << c.code;
    }
}

TEST_F(ScriptEngineTest, CharactersBeyondTheBasicPlaneAreTwoUnitsInsideAndUtf8Outside)
{
    const std::string grinning = "\xF0\x9F\x98\x80";
    // The two Chinese characters take one unit each, so their length is 2. A lone surrogate can't
    // be written in UTF-8 and comes out as the replacement character.
    EXPECT_EQ(engine->Eval("'" + grinning + "'.length").as_number(), 2);
    EXPECT_EQ(engine->Eval("'" + grinning + "'").as_text(), grinning);
    EXPECT_EQ(engine->Eval("'\\ud83d\\ude00'").as_text(), grinning);
    EXPECT_EQ(engine->Eval("'\\ud83d'").as_text(), "\xEF\xBF\xBD");
    EXPECT_EQ(engine->Eval("'\xE9\xA3\x8E\xE6\x99\xAF'.length").as_number(), 2);
    EXPECT_EQ(engine->Eval("'\xE9\xA3\x8E\xE6\x99\xAF'").as_text(), "\xE9\xA3\x8E\xE6\x99\xAF");
}

TEST_F(ScriptEngineTest, CodeEndsAtItsFirstZeroCharacter)
{
    // The length 13 keeps the zero and the throw in the string; evaluation stops at the zero, so
    // the result is 2 and nothing throws.
    EXPECT_EQ(engine->Eval(std::string("1+1\0; throw 1", 13)).as_number(), 2);
}

TEST_F(ScriptEngineTest, AssignJsonParsesDataWithoutRunningIt)
{
    EXPECT_TRUE(engine->AssignJson("doc", R"({"a":{"b":[1,"x"]}})"));
    EXPECT_EQ(engine->Eval("doc.a.b[1]").as_text(), "x");

    engine->Eval("var ran=0");
    // After each refused text, doc still holds the earlier document, and ran stays 0 throughout,
    // so none of them ran as code.
    for (const char* hostile : {"(function(){ran=1;while(1){}})()", "ran=1", "{a:1}", "'single'", "", "[1,]"}) {
        EXPECT_FALSE(engine->AssignJson("doc", hostile)) << hostile;
        EXPECT_EQ(engine->Eval("doc.a.b[0]").as_number(), 1) << "document kept after " << hostile;
    }
    EXPECT_EQ(engine->Eval("ran").as_number(), 0);
    // A JSON string that holds code is assigned as text and never run.
    EXPECT_TRUE(engine->AssignJson("doc", "\"ran=1\""));
    EXPECT_EQ(engine->Eval("doc").as_text(), "ran=1");
    EXPECT_EQ(engine->Eval("ran").as_number(), 0);
}

// "[[],[],...]": every two bytes of answer become an array object inside the engine.
std::string wide_array(std::size_t bytes)
{
    // For 1 << 20 bytes, 349524 copies of "[]," and the closing "[]]" make 349525 elements in
    // 1048576 bytes: the (1 << 20) / 3 that the default-ceiling test expects.
    std::string text = "[";
    while (text.size() + 3 < bytes)
        text += "[],";
    text += "[]]";
    return text;
}

// Whatever an answer makes the engine build, the heap never holds more than its ceiling: a
// refused allocation fails the parse, not the process, and the engine goes on reading the next
// answer. Tried at several ceilings, so refusals come at many different points of the parse.
TEST(ScriptEngineHeap, ARefusedAllocationFailsTheParseAndTheEngineGoesOn)
{
    platform::ComponentScope scope;
    // The wide answer fills the heap with many small arrays and the deep one through nesting, so
    // refusals happen in different parts of the parse.
    const std::string wide = wide_array(1 << 20);
    const std::string deep = std::string(1 << 19, '[') + std::string(1 << 19, ']');
    // A ScriptEngine built directly takes its ceiling as its constructor argument: 1, 3 and 8 MiB
    // here.
    for (std::size_t ceiling : {std::size_t(1) << 20, std::size_t(3) << 20, std::size_t(8) << 20}) {
        ScriptEngine engine(ceiling);
        ASSERT_TRUE(engine.Language("JavaScript"));
        EXPECT_EQ(engine.heap_ceiling(), ceiling);
        for (const std::string* answer : {&wide, &deep}) {
            EXPECT_FALSE(engine.AssignJson("doc", *answer)) << "ceiling " << ceiling;
            // heap_peak_bytes is the most the heap ever held, so staying at or under the ceiling
            // shows that nothing got past it, even during the failed parse.
            EXPECT_LE(engine.heap_peak_bytes(), ceiling);
            // A small document right after each refusal must parse, which shows that a refused
            // allocation leaves the engine usable.
            ASSERT_TRUE(engine.AssignJson("doc", R"({"id":7})")) << "ceiling " << ceiling;
            EXPECT_EQ(engine.Eval("doc.id").as_number(), 7);
        }
        // What the failed parses built is given back.
        EXPECT_LT(engine.heap_bytes(), ceiling / 2);
    }
}

// The engine as the program makes it: a 1 MiB answer of empty arrays, the most a row's step
// takes, and one four times as large, stay under the default ceiling.
TEST_F(ScriptEngineTest, TheDefaultCeilingHoldsWhateverAnAnswerBuilds)
{
    EXPECT_EQ(engine->heap_ceiling(), default_heap_ceiling);
    EXPECT_TRUE(engine->AssignJson("doc", wide_array(1 << 20)));
    EXPECT_EQ(engine->Eval("doc.length").as_number(), (1 << 20) / 3);
    EXPECT_FALSE(engine->AssignJson("doc", wide_array(4 << 20)));
    EXPECT_LE(engine->heap_peak_bytes(), default_heap_ceiling);
    EXPECT_GT(engine->heap_peak_bytes(), default_heap_ceiling / 2) << "the refusal came from the ceiling";
}

TEST(ScriptEngineComponent, UnavailableEngineIsNotCreated)
{
    register_text_components();
    platform::ComponentScope scope;
    // With the component marked unavailable, creation gives an empty pointer. Making it available
    // again checks that creation recovers and lets later tests make engines.
    platform::set_component_available(script_engine_prog_id, false);
    EXPECT_FALSE(platform::create_component_as<ScriptEngine>(script_engine_prog_id));
    platform::set_component_available(script_engine_prog_id, true);
    EXPECT_TRUE(platform::create_component_as<ScriptEngine>(script_engine_prog_id));
}

} // namespace

namespace {

// The quick reads stand in for the code the JSON object would otherwise evaluate; for every
// document and path they must give what that code gives, failures included.
TEST_F(ScriptEngineTest, QuickReadsGiveWhatTheCodeGives)
{
    // Some documents fail to parse ("{" and empty text), and some paths reach members that every
    // value inherits, such as toString and constructor.name.
    const char* documents[] = {
        R"({"msg":"中文 😀","pin":{"pin_id":5000001},"id":1000001,"s":"abc","n":null,"class":1})",
        R"([1,2,3])", R"("text")", "null", "false", "0", "{}", "{", "", R"({"pin":"5"})", R"({"pin":{"pin_id":{"x":[1]}}})",
    };
    const char* paths[] = {"msg", "pin.pin_id", "pin.pin_id.x", "id", "s.length", "n", "n.x", "missing",
                           "missing.x", "class", "length", "toString", "pin.length", "constructor.name"};
    // Two results match when kind, text, truth and number all agree, with two NaN numbers counted
    // as equal, since NaN never equals itself.
    auto same = [](const ScriptValue& a, const ScriptValue& b) {
        return a.kind() == b.kind() && a.as_text() == b.as_text() && a.as_truth() == b.as_truth() &&
               (a.as_number() == b.as_number() || (a.as_number() != a.as_number() && b.as_number() != b.as_number()));
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        // Each global is set to null before each document, so a parse that fails leaves null
        // there, not the previous document.
        engine->Eval("var scripted=null");
        engine->AssignJson("scripted", document);
        const bool scripted_set = engine->Eval("null != scripted").as_truth();
        ASSERT_TRUE(engine->SetGlobalNull("quick"));
        engine->AssignJson("quick", document);
        // GlobalIsSet must agree with the script's own "null != scripted", which is false for both
        // null and undefined.
        EXPECT_EQ(engine->GlobalIsSet("quick"), scripted_set);
        for (const char* path : paths) {
            ASSERT_TRUE(is_plain_member_path(path)) << path;
            const ScriptValue scripted = engine->Eval(std::string("scripted.") + path);
            const ScriptValue quick = engine->GlobalMember("quick", path);
            // Failures count too: a path such as n.x on a null member must fail the same way in
            // both reads.
            EXPECT_TRUE(same(scripted, quick)) << path << ": " << scripted.as_text() << " / " << quick.as_text();
        }
    }
    // A global that was never declared fails even with an empty path, and it does not count as
    // set.
    EXPECT_EQ(engine->GlobalMember("never_declared", "").kind(), ScriptValue::Kind::failed);
    EXPECT_EQ(engine->GlobalMember("never_declared", "x").kind(), ScriptValue::Kind::failed);
    EXPECT_FALSE(engine->GlobalIsSet("never_declared"));
    // A global that throws when read is a failure, not a crash.
    engine->Eval("Object.defineProperty(this, 'trap', {get: function(){ throw new Error('no'); }})");
    EXPECT_FALSE(engine->GlobalIsSet("trap"));
    EXPECT_EQ(engine->GlobalMember("trap", "x").kind(), ScriptValue::Kind::failed);
}

TEST(ScriptNames, OnlyPlainIdentifiersTakeTheQuickWay)
{
    // Plain names are identifiers of letters, digits, _ and $ that don't start with a digit;
    // reserved words such as this and var are refused, as are undefined, NaN and Infinity.
    for (const char* name : {"json", "_x", "$", "a1", "Json_2"})
        EXPECT_TRUE(is_plain_global_name(name)) << name;
    for (const char* name : {"", "1a", "a.b", "a b", "this", "var", "undefined", "NaN", "Infinity", "中文", "a-b", "a[0]"})
        EXPECT_FALSE(is_plain_global_name(name)) << name;
    // A plain path is names joined by single dots. Reserved words may follow a dot, as class and
    // this show, but indexes, numeric members, spaces, non-ASCII names and empty parts are
    // refused.
    for (const char* path : {"a", "a.b", "pin.pin_id", "a.class.this"})
        EXPECT_TRUE(is_plain_member_path(path)) << path;
    for (const char* path : {"", ".", "a.", ".a", "a..b", "a.0", "[0]", "a[0]", "a.b c", "a.中"})
        EXPECT_FALSE(is_plain_member_path(path)) << path;
}

} // namespace

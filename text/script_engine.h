#pragma once
// The script engine component ("MSScriptControl.ScriptControl"): a JavaScript engine
// (Duktape) with a heap of its own per instance and no I/O of its own. Code runs at global
// scope. Texts cross as local texts: each ends at its first zero character.
//
// The heap has a ceiling: its allocator counts every byte the engine holds and refuses what
// would pass the ceiling. The engine turns a refusal into an error of the operation under way
// (a parse or an evaluation fails, the values it made are collected), and the engine goes on
// working: a small answer such as "[[],[],...]" makes the engine hold some fifty times its size,
// and no answer from outside may take the program's memory with it.

#include "platform/components.h"
#include "text/script_value.h"

#include <cstddef>
#include <memory>
#include <string_view>

struct duk_hthread;

namespace yejian::text {

inline constexpr const char* script_engine_prog_id = "MSScriptControl.ScriptControl";

// The heap ceiling of an engine made by its component name.
inline constexpr std::size_t default_heap_ceiling = 64 * 1024 * 1024;

// An identifier that "var NAME=null" declares and sets like any property of the global object:
// ASCII letters, digits, '_' and '$', not a reserved word nor one of the globals that cannot
// be written (undefined, NaN, Infinity).
bool is_plain_global_name(std::string_view name);
// One or more ASCII identifiers joined by single dots ("pin.pin_id"); reserved words are
// ordinary member names after a dot.
bool is_plain_member_path(std::string_view path);

class ScriptEngine : public platform::Component {
public:
    // Throws std::bad_alloc when no heap can be made (within the ceiling).
    explicit ScriptEngine(std::size_t heap_ceiling = default_heap_ceiling);
    ~ScriptEngine() override;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Bytes the heap holds now, and the most it has held (allocator headers included); never
    // above the ceiling.
    std::size_t heap_bytes() const;
    std::size_t heap_peak_bytes() const;
    std::size_t heap_ceiling() const;

    // The allocator's count of the heap (defined with the allocator).
    struct HeapAccount;

    // Chooses the language: "JavaScript" (or "JScript"), letters in any case. Until it is
    // chosen, AddCode and Eval fail.
    bool Language(std::string_view language);
    // Compiles `code` as a program at global scope and runs it; false when it does not compile
    // or throws.
    bool AddCode(std::string_view code);
    // Evaluates `code` (statements included) at global scope; the value of what it evaluated
    // last, or a failed value.
    ScriptValue Eval(std::string_view code);
    // Sets the global `name` to the value the engine's strict JSON parser makes of `json_text`.
    // The text is data: it is never compiled or run, whatever it holds. False, with the global
    // unchanged, when the text is not JSON.
    bool AssignJson(std::string_view name, std::string_view json_text);

    // What Eval("name.m1.m2") and Eval("var name=null") give for the simplest code, without
    // compiling anything: these run once or more for every answer of the service. The caller
    // hands plain ASCII identifiers only (see is_plain_global_name and is_plain_member_path);
    // anything else is for Eval.
    //
    // The global `name`, then each member of `member_path` ("m1.m2", empty for none) read in
    // turn as the expression reads them: a global that does not exist, or a member of null or
    // undefined, fails.
    ScriptValue GlobalMember(std::string_view name, std::string_view member_path);
    // Sets the global `name` to null, making it when missing; false when no language is chosen.
    bool SetGlobalNull(std::string_view name);
    // Whether the global `name` exists and holds neither null nor undefined ("null != name").
    bool GlobalIsSet(std::string_view name);

private:
    ScriptValue take_result();

    std::unique_ptr<HeapAccount> account_; // before context_: the heap uses it to its end
    duk_hthread* context_ = nullptr;
    bool language_chosen_ = false;
};

} // namespace yejian::text

#include "text/script_engine.h"

#include "text/engine_strings.h"
#include "text/text_helpers.h"

#include <duktape.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace yejian::text {
namespace {

// Everything that can throw inside the engine runs in a protected call; these callbacks only
// use the engine's own API (no C++ allocation), so nothing but engine errors crosses them.

struct SourceText {
    const std::string* text;
};

duk_ret_t run_program(duk_context* context, void* data)
{
    const auto* source = static_cast<SourceText*>(data)->text;
    duk_compile_lstring(context, 0, source->data(), source->size());
    duk_call(context, 0);
    return 1;
}

duk_ret_t evaluate(duk_context* context, void* data)
{
    const auto* source = static_cast<SourceText*>(data)->text;
    duk_eval_lstring(context, source->data(), source->size());
    return 1;
}

duk_ret_t convert_to_string(duk_context* context, void*)
{
    duk_to_string(context, -1);
    return 1;
}

struct JsonAssignment {
    const std::string* name;
    const std::string* json_text;
};

duk_ret_t decode_into_global(duk_context* context, void* data)
{
    const auto* assignment = static_cast<JsonAssignment*>(data);
    duk_push_lstring(context, assignment->json_text->data(), assignment->json_text->size());
    duk_json_decode(context, -1);
    duk_put_global_lstring(context, assignment->name->data(), assignment->name->size());
    return 0;
}

struct MemberRead {
    std::string_view name;
    std::string_view member_path;
};

// Pushes the global, then replaces it by each member in turn; duk_get_prop throws on null and
// undefined exactly as the expression does. A missing global is a ReferenceError in script.
duk_ret_t read_global_member(duk_context* context, void* data)
{
    const auto* read = static_cast<MemberRead*>(data);
    if (!duk_get_global_lstring(context, read->name.data(), read->name.size()))
        return DUK_RET_REFERENCE_ERROR;
    std::string_view rest = read->member_path;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view member = rest.substr(0, dot);
        duk_get_prop_lstring(context, -1, member.data(), member.size());
        duk_remove(context, -2);
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    return 1;
}

duk_ret_t put_global_null(duk_context* context, void* data)
{
    const auto* name = static_cast<std::string_view*>(data);
    duk_push_null(context);
    duk_put_global_lstring(context, name->data(), name->size());
    return 0;
}

duk_ret_t is_global_set(duk_context* context, void* data)
{
    const auto* name = static_cast<std::string_view*>(data);
    const bool found = duk_get_global_lstring(context, name->data(), name->size());
    duk_push_boolean(context, found && !duk_is_null_or_undefined(context, -1));
    return 1;
}

bool is_identifier(std::string_view text)
{
    if (text.empty() || (text.front() >= '0' && text.front() <= '9'))
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return false;
    return true;
}

// The engine's copy of a text handed over as local text: up to its first zero character.
std::string engine_text(std::string_view local_text)
{
    return utf8_to_engine(text_before_zero(local_text));
}

bool is_javascript(std::string_view language)
{
    return equals_ignoring_case(language, "JavaScript") || equals_ignoring_case(language, "JScript");
}

// Every block carries its size in a header in front, so that a reallocation or a release
// knows what it gives back; the header keeps the block aligned as malloc's own.
constexpr std::size_t block_header = alignof(std::max_align_t);

} // namespace

struct ScriptEngine::HeapAccount {
    std::size_t ceiling = 0;
    std::size_t in_use = 0;
    std::size_t peak = 0;

    // Whether `more` bytes fit under the ceiling besides what is held.
    bool fits(std::size_t more) const { return more <= ceiling - in_use; }
    void add(std::size_t bytes)
    {
        in_use += bytes;
        peak = std::max(peak, in_use);
    }
};

namespace {

using HeapAccount = ScriptEngine::HeapAccount;

std::size_t& header_of(void* block) { return *static_cast<std::size_t*>(block); }

// A zero-byte request gets a block of its own all the same (Duktape takes either).
void* heap_alloc(void* udata, duk_size_t size)
{
    auto* account = static_cast<HeapAccount*>(udata);
    if (size > account->ceiling || !account->fits(block_header + size))
        return nullptr;
    void* block = std::malloc(block_header + size);
    if (!block)
        return nullptr;
    header_of(block) = size;
    account->add(block_header + size);
    return static_cast<char*>(block) + block_header;
}

void heap_free(void* udata, void* pointer)
{
    if (!pointer)
        return;
    auto* account = static_cast<HeapAccount*>(udata);
    void* block = static_cast<char*>(pointer) - block_header;
    account->in_use -= block_header + header_of(block);
    std::free(block);
}

void* heap_realloc(void* udata, void* pointer, duk_size_t size)
{
    if (!pointer)
        return heap_alloc(udata, size);
    auto* account = static_cast<HeapAccount*>(udata);
    void* block = static_cast<char*>(pointer) - block_header;
    const std::size_t old_size = header_of(block);
    if (size > account->ceiling || (size > old_size && !account->fits(size - old_size)))
        return nullptr; // the old block stays as it was
    void* moved = std::realloc(block, block_header + size);
    if (!moved)
        return nullptr;
    header_of(moved) = size;
    account->in_use -= old_size;
    account->add(size);
    return static_cast<char*>(moved) + block_header;
}

// Reached only by an error thrown outside every protected call, which this class never makes:
// each operation that can throw, a refused allocation included, runs in duk_safe_call. Duktape
// cannot go on after a fatal error and must not return from here, so the process ends saying
// why rather than hanging.
void heap_fatal(void*, const char* message)
{
    std::fprintf(stderr, "yejian: the script engine failed beyond repair: %s\n", message ? message : "");
    std::fflush(stderr);
    std::abort();
}

} // namespace

bool is_plain_global_name(std::string_view name)
{
    static constexpr std::string_view unusable[] = {
        "break",    "case",       "catch",     "class",    "const",   "continue",  "debugger",  "default",
        "delete",   "do",         "else",      "enum",     "export",  "extends",   "false",     "finally",
        "for",      "function",   "if",        "implements", "import", "in",       "instanceof", "interface",
        "let",      "new",        "null",      "package",  "private", "protected", "public",    "return",
        "static",   "super",      "switch",    "this",     "throw",   "true",      "try",       "typeof",
        "var",      "void",       "while",     "with",     "yield",   "undefined", "NaN",       "Infinity",
    };
    if (!is_identifier(name))
        return false;
    for (std::string_view word : unusable)
        if (name == word)
            return false;
    return true;
}

bool is_plain_member_path(std::string_view path)
{
    while (true) {
        const std::size_t dot = path.find('.');
        if (!is_identifier(path.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        path.remove_prefix(dot + 1);
    }
}

ScriptEngine::ScriptEngine(std::size_t heap_ceiling) : account_(std::make_unique<HeapAccount>())
{
    account_->ceiling = heap_ceiling;
    context_ = duk_create_heap(heap_alloc, heap_realloc, heap_free, account_.get(), heap_fatal);
    if (!context_)
        throw std::bad_alloc();
}

std::size_t ScriptEngine::heap_bytes() const { return account_->in_use; }
std::size_t ScriptEngine::heap_peak_bytes() const { return account_->peak; }
std::size_t ScriptEngine::heap_ceiling() const { return account_->ceiling; }

ScriptEngine::~ScriptEngine() { duk_destroy_heap(context_); }

bool ScriptEngine::Language(std::string_view language)
{
    check_thread();
    if (!is_javascript(language))
        return false;
    language_chosen_ = true;
    return true;
}

bool ScriptEngine::AddCode(std::string_view code)
{
    check_thread();
    if (!language_chosen_)
        return false;
    const std::string source = engine_text(code);
    SourceText data{&source};
    const bool ran = duk_safe_call(context_, run_program, &data, 0, 1) == DUK_EXEC_SUCCESS;
    duk_pop(context_);
    return ran;
}

ScriptValue ScriptEngine::Eval(std::string_view code)
{
    check_thread();
    if (!language_chosen_)
        return {};
    const std::string source = engine_text(code);
    SourceText data{&source};
    if (duk_safe_call(context_, evaluate, &data, 0, 1) != DUK_EXEC_SUCCESS) {
        duk_pop(context_);
        return {};
    }
    return take_result();
}

bool ScriptEngine::AssignJson(std::string_view name, std::string_view json_text)
{
    check_thread();
    const std::string engine_name = engine_text(name);
    const std::string engine_json = engine_text(json_text);
    JsonAssignment data{&engine_name, &engine_json};
    const bool assigned = duk_safe_call(context_, decode_into_global, &data, 0, 1) == DUK_EXEC_SUCCESS;
    duk_pop(context_);
    return assigned;
}

ScriptValue ScriptEngine::GlobalMember(std::string_view name, std::string_view member_path)
{
    check_thread();
    if (!language_chosen_)
        return {};
    MemberRead data{name, member_path};
    if (duk_safe_call(context_, read_global_member, &data, 0, 1) != DUK_EXEC_SUCCESS) {
        duk_pop(context_);
        return {};
    }
    return take_result();
}

bool ScriptEngine::SetGlobalNull(std::string_view name)
{
    check_thread();
    if (!language_chosen_)
        return false;
    const bool set = duk_safe_call(context_, put_global_null, &name, 0, 1) == DUK_EXEC_SUCCESS;
    duk_pop(context_);
    return set;
}

bool ScriptEngine::GlobalIsSet(std::string_view name)
{
    check_thread();
    if (!language_chosen_)
        return false;
    // In a protected call: a global can be an accessor that throws.
    const bool set = duk_safe_call(context_, is_global_set, &name, 0, 1) == DUK_EXEC_SUCCESS &&
                     duk_get_boolean(context_, -1);
    duk_pop(context_);
    return set;
}

// Reads the value on top of the stack into a ScriptValue and pops it.
ScriptValue ScriptEngine::take_result()
{
    ScriptValue value;
    switch (duk_get_type(context_, -1)) {
    case DUK_TYPE_UNDEFINED:
        value = ScriptValue::undefined();
        break;
    case DUK_TYPE_NULL:
        value = ScriptValue::null();
        break;
    case DUK_TYPE_BOOLEAN:
        value = ScriptValue::boolean(duk_get_boolean(context_, -1));
        break;
    case DUK_TYPE_NUMBER:
        value = ScriptValue::number(duk_get_number(context_, -1));
        break;
    case DUK_TYPE_STRING:
        if (duk_is_symbol(context_, -1)) {
            value = ScriptValue::object_without_text();
        } else {
            duk_size_t length = 0;
            const char* bytes = duk_get_lstring(context_, -1, &length);
            value = ScriptValue::string(engine_to_utf8(std::string_view(bytes, length)));
        }
        break;
    default:
        // Objects, functions, buffers: the engine's own string conversion, which may run
        // script (a toString member) and may fail.
        if (duk_safe_call(context_, convert_to_string, nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
            duk_size_t length = 0;
            const char* bytes = duk_get_lstring(context_, -1, &length);
            value = ScriptValue::object(engine_to_utf8(std::string_view(bytes, length)));
        } else {
            value = ScriptValue::object_without_text();
        }
        break;
    }
    duk_pop(context_);
    return value;
}

} // namespace yejian::text

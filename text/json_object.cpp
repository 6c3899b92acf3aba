/*
 * Wraps a JavaScript script engine holding one global variable, named variable_name_, that stands
 * for a JSON value. Most methods build a short expression around that name and pass it to eval,
 * which returns an empty ScriptValue when there is no engine. init takes the thread's component
 * initialisation, creates the engine, loads the support script and sets the variable to {}.
 * Methods called before init, or after an init that got no engine, act on no engine.
 */
#include "text/json_object.h"

#include "platform/components.h"
#include "text/json_support.h"
#include "text/script_engine.h"
#include "text/text_components.h"
#include "text/text_helpers.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace yejian::text {
namespace {

// "%.13g" without the C library, whose decimal point follows the process locale.
std::string number_literal(double number)
{
    char buffer[64];
    // General format with 13 significant digits, with '.' whatever the locale: 0.1 gives "0.1" and
    // 1e20 gives "1e+20".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 13);
    return std::string(buffer, result.ptr);
}

int truncated_count(double count)
{
    // NaN fails the comparison too, as do values at or beyond int's range, and these give 0;
    // others truncate toward zero, so 3.9 gives 3.
    if (!(std::fabs(count) < std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(count);
}

} // namespace

// The thread's component initialisation count stays balanced because every object that holds
// an engine holds exactly one initialisation of its own: `init` takes one (once, however often
// it is called), `copy` takes one for the new object on the same thread, and `destroy` (or the
// destructor) gives back exactly the one its object holds. `get_object` therefore ends holding
// one: its temporary object's initialisation goes with the temporary, the copy keeps its own.

JsonObject::JsonObject(std::string variable_name) : variable_name_(std::move(variable_name)) {}

JsonObject::~JsonObject() { destroy(); }

JsonObject::JsonObject(JsonObject&& other) noexcept
    : engine_(std::move(other.engine_)),
      variable_name_(std::move(other.variable_name_)),
      holds_initialisation_(std::exchange(other.holds_initialisation_, false)),
      thread_(other.thread_)
{
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept
{
    if (this != &other) {
        // Gives back what this object holds before taking over the other's.
        destroy();
        engine_ = std::move(other.engine_);
        variable_name_ = std::move(other.variable_name_);
        holds_initialisation_ = std::exchange(other.holds_initialisation_, false);
        thread_ = other.thread_;
    }
    return *this;
}

void JsonObject::take_thread_initialisation()
{
    if (holds_initialisation_)
        return;
    platform::initialize_components_on_thread();
    holds_initialisation_ = true;
    // The thread is recorded so destroy can check that it ends on the same one.
    thread_ = std::this_thread::get_id();
}

void JsonObject::destroy()
{
    // The engine goes before the components are uninitialised.
    engine_.reset();
    if (holds_initialisation_) {
        assert(thread_ == std::this_thread::get_id() && "a JSON object ends on the thread that made it");
        platform::uninitialize_components_on_thread();
        holds_initialisation_ = false;
    }
    variable_name_.clear();
}

JsonObject JsonObject::copy() const
{
    JsonObject twin(variable_name_);
    if (holds_initialisation_)
        twin.take_thread_initialisation();
    twin.engine_ = engine_;
    return twin;
}

void JsonObject::init()
{
    take_thread_initialisation();
    register_text_components();
    engine_ = platform::create_component_as<ScriptEngine>(script_engine_prog_id);
    if (!engine_)
        return;
    engine_->Language("JavaScript");
    engine_->AddCode(json_support_script());
    eval("var " + variable_name_ + "={}");
}

bool JsonObject::parse(std::string_view text)
{
    // The answer is data: the engine's JSON parser reads it and nothing in it runs.
    if (engine_ && is_plain_global_name(variable_name_)) {
        // The variable is set to null first, so text the parser refuses leaves it null rather than
        // keeping the old value.
        engine_->SetGlobalNull(variable_name_);
        engine_->AssignJson(variable_name_, text);
        return engine_->GlobalIsSet(variable_name_);
    }
    // Names that are not plain globals go through eval, with the same null, assign and test order.
    eval("var " + variable_name_ + "=null");
    if (engine_)
        engine_->AssignJson(variable_name_, text);
    return eval("null !=" + variable_name_).as_truth();
}

std::string JsonObject::to_json() { return eval("JSON.stringify(" + variable_name_ + ")").as_text(); }

void JsonObject::clear() { eval(variable_name_ + "={}"); }

void JsonObject::set_text(std::string_view path, std::string_view value, bool as_json)
{
    // The value goes inside a script eval call, so it is read as code; an empty value becomes {}.
    if (as_json)
        eval(member(path) + "= eval(" + std::string(value.empty() ? "{}" : value) + ")");
    else
        eval(member(path) + "='" + std::string(value) + "'");
}

void JsonObject::set_raw(std::string_view path, std::string_view value)
{
    eval(member(path) + "=" + std::string(value));
}

void JsonObject::set_number(std::string_view path, double number)
{
    eval(member(path) + "=" + number_literal(number));
}

double JsonObject::get_number(std::string_view path) { return member_value(path).as_number(); }

std::string JsonObject::get_json(std::string_view path)
{
    return eval("JSON.stringify(" + member(path) + ")").as_text();
}

std::string JsonObject::get_text(std::string_view path, bool as_json)
{
    // Unlike get_json, this builds the path with member_path, so a "[…]" path works here.
    if (as_json)
        return eval("JSON.stringify(" + member_path(path) + ")").as_text();
    return member_value(path).as_text();
}

JsonObject JsonObject::get_object(std::string_view path)
{
    JsonObject temporary;
    temporary.init();
    temporary.parse(eval("JSON.stringify(" + member_path(path) + ")").as_text());
    JsonObject result = temporary.copy();
    temporary.destroy();
    return result;
}

void JsonObject::remove(std::string_view path) { eval("delete " + member(path)); }

int JsonObject::member_count(std::string_view path)
{
    return truncated_count(eval("get__count(" + whole_or_member(path) + ")").as_number());
}

void JsonObject::append(std::string_view value, std::string_view path, bool raw)
{
    const std::string x = whole_or_member(path);
    const std::string quote = raw ? "" : "'";
    // Any value without .map, so anything but an array, is replaced by [] before the push: {}
    // becomes [value].
    eval("if(!" + x + ".map){" + x + "=[]} " + x + ".push(" + quote + std::string(value) + quote + ")");
}

std::string JsonObject::get_element(int index, std::string_view path, bool as_json)
{
    // Example: path "list" and index 2 give "name.list[2]", where name is the variable.
    const std::string element = whole_or_member(path) + "[" + std::to_string(index) + "]";
    if (as_json)
        return eval("JSON.stringify(" + element + ")").as_text();
    return eval(element).as_text();
}

void JsonObject::set_element(int index, std::string_view value, bool raw)
{
    const std::string quote = raw ? "" : "'";
    eval(variable_name_ + "[" + std::to_string(index) + "]=" + quote + std::string(value) + quote);
}

void JsonObject::remove_element(int index)
{
    eval(variable_name_ + ".splice(" + std::to_string(index) + ",1)");
}

void JsonObject::reset(int type_code)
{
    switch (type_code) {
    case reset_to_null:
        eval("var " + variable_name_ + "=null");
        break;
    case reset_to_object:
        eval("var " + variable_name_ + "={}");
        break;
    case reset_to_array:
        eval("var " + variable_name_ + "=new Array()");
        break;
    // Any other code leaves the variable as it was.
    default:
        break;
    }
}

void JsonObject::assign(std::string_view value, bool raw)
{
    const std::string quote = raw ? "" : "'";
    eval(variable_name_ + "=" + quote + std::string(value) + quote);
}

bool JsonObject::has_member(std::string_view path) { return eval(member(path) + " !=null").as_truth(); }

void JsonObject::member_names(std::vector<std::string>& names, std::string_view path)
{
    // Collects the keys into the script global ary as "a,b," for {a:1,b:2}, then sets ary to null
    // so it does not linger in the engine.
    const std::string listed =
        eval("var ary=''; for (var key in " + whole_or_member(path) + ") {ary=ary+ key+','; }").as_text();
    eval("ary=null");
    names = cut_at(listed, ",");
}

int JsonObject::type_of(std::string_view path)
{
    // Without an engine there is no value to type; the empty result rather than "other".
    if (!engine_)
        return type_null;
    const std::string x = whole_or_member(path);
    // ==null is true for undefined as well, so a missing member also types as null.
    if (eval(x + "==null").as_truth())
        return type_null;
    const std::string type = eval("typeof (" + x + ")").as_text();
    if (type == "string")
        return type_string;
    if (type == "number")
        return type_number;
    if (type == "object")
        return eval("!" + x + ".map").as_truth() ? type_without_map : type_with_map;
    return type_other;
}

ScriptValue JsonObject::eval(const std::string& code)
{
    if (!engine_)
        return {};
    return engine_->Eval(code);
}

ScriptValue JsonObject::member_value(std::string_view path)
{
    // A plain "a.b" path is read member by member, as the expression would be, with nothing
    // compiled: the batch reads two or three members of every answer.
    if (engine_ && is_plain_global_name(variable_name_) && is_plain_member_path(path))
        return engine_->GlobalMember(variable_name_, path);
    return eval(member_path(path));
}

std::string JsonObject::member_path(std::string_view path) const
{
    // A path starting with '[' is appended as it is: "[0]" gives "name[0]", while "a" gives
    // "name.a".
    if (!path.empty() && path.front() == '[')
        return variable_name_ + std::string(path);
    return variable_name_ + "." + std::string(path);
}

std::string JsonObject::whole_or_member(std::string_view path) const
{
    // An empty path means the whole variable.
    if (path.empty())
        return variable_name_;
    return variable_name_ + "." + std::string(path);
}

std::string JsonObject::member(std::string_view path) const { return variable_name_ + "." + std::string(path); }

} // namespace yejian::text

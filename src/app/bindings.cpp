/*
 * Turns a front-end call, given as a method name and a JSON array of arguments, into a call on
 * App, and turns what the call returns into JSON text. For each App method, boundMethod builds a
 * function that checks the array's length, decodes each element to the parameter's type, calls the
 * method and encodes its result. kBoundMethods holds these functions, findBoundMethod looks one up
 * by name, and callBoundMethod adds the size limit and parsing and maps every outcome to a shell
 * CallOutcome.
 */
#include "app/bindings.h"

#include <array>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vellora::app {
namespace {

// This trait tells a Result<T> apart from a plain return value, so encodeResult knows whether
// there is an error to pass on or a value to unwrap.
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<std::expected<T, Error>> : std::true_type {};

// Positions are counted from one in messages: index 0 gives "argument 1: ".
std::string place(std::size_t index) { return "argument " + std::to_string(index + 1) + ": "; }

// Each argument type accepts exactly the JSON it is declared with; a record or a free map also
// takes null as empty.
template <class T>
Result<T> decodeArgument(const json::Value& value, std::size_t index) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (value.is_string()) return value.get<std::string>();
    return fail(place(index) + "expected text");
  } else if constexpr (std::is_same_v<T, bool>) {
    if (value.is_boolean()) return value.get<bool>();
    return fail(place(index) + "expected true or false");
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    // A signed integer always fits; an unsigned one is accepted only up to the int64 maximum, so
    // 2^63 is rejected rather than wrapping to a negative number.
    if (value.is_number_integer() &&
        !(value.is_number_unsigned() &&
          value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))) {
      return value.get<std::int64_t>();
    }
    return fail(place(index) + "expected a whole number");
  } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
    if (value.is_null()) return std::optional<bool>();
    if (value.is_boolean()) return std::optional<bool>(value.get<bool>());
    return fail(place(index) + "expected true, false or null");
  } else if constexpr (std::is_same_v<T, json::Value>) {
    // Null becomes an empty object, so a caller may send null for "no changes".
    if (value.is_null()) return json::Value::object();
    if (value.is_object()) return value;
    return fail(place(index) + "expected an object");
  } else if constexpr (std::is_same_v<T, FreeValue>) {
    // Taken as it is, whatever its type, null included.
    return FreeValue{value};
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (value.is_null()) return std::vector<std::string>();
    // Every element must be text; a list with one number is rejected whole rather than filtered.
    bool texts = value.is_array() && std::ranges::all_of(value, [](const json::Value& item) {
                   return item.is_string();
                 });
    if (!texts) return fail(place(index) + "expected a list of texts");
    return value.get<std::vector<std::string>>();
  } else {
    // Records use their own decode functions, with null read as an empty object; the decoder's
    // message is kept after the position prefix.
    auto decoded = json::decodeAs<T>(value.is_null() ? json::Value::object() : value);
    if (!decoded) return fail(place(index) + decoded.error().message);
    return decoded;
  }
}

// An error passes through untouched, a void success becomes the text null, and any other value,
// including plain returns such as Fullscreen's bool, is encoded.
template <class R>
Result<std::string> encodeResult(R&& result) {
  if constexpr (IsResult<std::decay_t<R>>::value) {
    if (!result) return std::unexpected(result.error());
    if constexpr (std::is_void_v<typename std::decay_t<R>::value_type>) {
      return std::string("null");
    } else {
      return json::encode(*result);
    }
  } else {
    return json::encode(result);
  }
}

template <class R, class... Args, std::size_t... I>
Result<std::string> invoke(App& app, R (App::*method)(Args...), const json::Value& arguments,
                           std::index_sequence<I...>) {
  // All arguments are decoded first; the fold then keeps the failure with the lowest position, and
  // the method runs only when every argument decoded.
  std::tuple<Result<std::decay_t<Args>>...> decoded{
      decodeArgument<std::decay_t<Args>>(arguments[I], I)...};
  std::optional<Error> failure;
  // The attribute is needed because, for a method with no parameters, the fold below expands to
  // nothing and the lambda goes unused.
  [[maybe_unused]] auto noteFailure = [&](const auto& argument) {
    if (!failure && !argument) failure = argument.error();
  };
  (noteFailure(std::get<I>(decoded)), ...);
  if (failure) return std::unexpected(*failure);
  // A void method still answers with the text null, so the front end always receives JSON.
  if constexpr (std::is_void_v<R>) {
    (app.*method)(std::move(*std::get<I>(decoded))...);
    return std::string("null");
  } else {
    return encodeResult((app.*method)(std::move(*std::get<I>(decoded))...));
  }
}

template <class R, class... Args>
BoundMethod boundMethod(std::string_view name, R (App::*method)(Args...)) {
  return {name, [name, method](App& app, const json::Value& arguments) -> Result<std::string> {
            // The array must have exactly as many elements as the method has parameters: Library,
            // which takes none, needs [].
            if (!arguments.is_array() || arguments.size() != sizeof...(Args)) {
              return fail(std::string(name) + " expects " + std::to_string(sizeof...(Args)) +
                          " arguments in a JSON array");
            }
            return invoke(app, method, arguments, std::index_sequence_for<Args...>{});
          }};
}

// Names must be unique, since findBoundMethod returns the first entry whose name matches.
const std::array kBoundMethods = {
    boundMethod("Library", &App::Library),
    boundMethod("Detail", &App::Detail),
    boundMethod("Update", &App::Update),
    boundMethod("Remove", &App::Remove),
    boundMethod("AddSeries", &App::AddSeries),
    boundMethod("RenameSeries", &App::RenameSeries),
    boundMethod("RemoveSeries", &App::RemoveSeries),
    boundMethod("Settings", &App::Settings),
    boundMethod("SaveCover", &App::SaveCover),
    boundMethod("ReaderPreferences", &App::ReaderPreferences),
    boundMethod("SetReaderPreferences", &App::SetReaderPreferences),
    boundMethod("Annotations", &App::Annotations),
    boundMethod("SaveAnnotation", &App::SaveAnnotation),
    boundMethod("RemoveAnnotation", &App::RemoveAnnotation),
    boundMethod("ExportAnnotations", &App::ExportAnnotations),
    boundMethod("SaveAnnotationsFile", &App::SaveAnnotationsFile),
    boundMethod("ImportFiles", &App::ImportFiles),
    boundMethod("ImportFolder", &App::ImportFolder),
    boundMethod("ImportDroppedPaths", &App::ImportDroppedPaths),
    boundMethod("Fullscreen", &App::Fullscreen),
    boundMethod("FullscreenState", &App::FullscreenState),
    boundMethod("Minimize", &App::Minimize),
    boundMethod("Maximize", &App::Maximize),
    boundMethod("Close", &App::Close),
    boundMethod("OpenStorage", &App::OpenStorage),
    boundMethod("OpenLogs", &App::OpenLogs),
    boundMethod("OpenMailto", &App::OpenMailto),
    boundMethod("LogError", &App::LogError),
    boundMethod("AccountMe", &App::AccountMe),
    boundMethod("AccountLogin", &App::AccountLogin),
    boundMethod("AccountLogout", &App::AccountLogout),
    boundMethod("AccountChangePassword", &App::AccountChangePassword),
    boundMethod("AccountLedger", &App::AccountLedger),
    boundMethod("OrderPricing", &App::OrderPricing),
    boundMethod("Orders", &App::Orders),
    boundMethod("OrderDetail", &App::OrderDetail),
    boundMethod("CreateOrder", &App::CreateOrder),
    boundMethod("OrderAction", &App::OrderAction),
    // Translation tasks.
    boundMethod("TranslationStatus", &App::TranslationStatus),
    boundMethod("TranslationSubmit", &App::TranslationSubmit),
    boundMethod("TranslationRetry", &App::TranslationRetry),
    boundMethod("TranslationContinue", &App::TranslationContinue),
    boundMethod("TranslationDownload", &App::TranslationDownload),
    // Messages and support.
    boundMethod("TranslationInbox", &App::TranslationInbox),
    boundMethod("TranslationReadMessage", &App::TranslationReadMessage),
    boundMethod("SupportTickets", &App::SupportTickets),
    boundMethod("SupportAsk", &App::SupportAsk),
    // Update check.
    boundMethod("CheckUpdate", &App::CheckUpdate),
    boundMethod("OpenUpdateDownload", &App::OpenUpdateDownload),
};

}  // namespace

const BoundMethod* findBoundMethod(std::string_view name) {
  // A linear search over the table by name; an unknown name gives null.
  auto found = std::ranges::find(kBoundMethods, name, &BoundMethod::name);
  return found == kBoundMethods.end() ? nullptr : &*found;
}

}  // namespace vellora::app

namespace vellora::app {

// The checks run from cheapest to most costly: name lookup, byte size, parsing. An unknown name
// carries no message, while every other failure carries the text for the front end.
shell::CallOutcome callBoundMethod(App& app, std::string_view name,
                                   std::string_view argumentsJson) {
  using Kind = shell::CallOutcome::Kind;
  const BoundMethod* method = findBoundMethod(name);
  if (method == nullptr) return {Kind::UnknownMethod, {}};
  if (argumentsJson.size() > kMaxArgumentBytes) {
    return {Kind::Rejected,
            "arguments too large: more than " + std::to_string(kMaxArgumentBytes >> 20) + " MiB"};
  }
  auto arguments = json::parse(argumentsJson);
  if (!arguments) return {Kind::Rejected, arguments.error().message};
  auto result = method->call(app, *arguments);
  if (!result) return {Kind::Rejected, std::move(result.error().message)};
  return {Kind::Resolved, std::move(*result)};
}

}  // namespace vellora::app

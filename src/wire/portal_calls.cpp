// Both directions between the typed service interface and calls by name with
// positional Variant arguments, generated from KIV_PORTAL_OPERATIONS: each
// operation's signature comes from its PortalService member, each
// argument's encoding from portal_arguments.hpp.
#include "wire/portal_calls.hpp"

#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "kiv/error.hpp"
#include "wire/portal_arguments.hpp"
#include "wire/portal_dispatch.hpp"

namespace kiv {
namespace {

using wire::WireArgument;

template <class A>
using ArgumentOf = WireArgument<std::decay_t<A>>;

// A const reference would count as well, but ReadBack could not compile for it, because it assigns
// to the caller's value.
template <class A>
constexpr bool kByReference = std::is_lvalue_reference_v<A>;

// The first wire position of each argument, and the number of positions.
template <class... A>
constexpr std::array<std::size_t, sizeof...(A) + 1> Offsets() {
  std::array<std::size_t, sizeof...(A) + 1> offsets{};
  // Widths 1, 1 and 7 give the offsets 0, 1, 2 and 9, the last being the total. The extra 0 keeps
  // the array from having no elements when an operation takes no arguments.
  std::size_t widths[] = {ArgumentOf<A>::kWidth..., 0};
  for (std::size_t i = 0; i < sizeof...(A); ++i) offsets[i + 1] = offsets[i] + widths[i];
  return offsets;
}

// A result meant as a table raises a type mismatch when it is neither a table nor Empty or Null,
// whereas a by-reference argument of the wrong kind is passed over.
template <class R>
R ResultOf(const Variant& value) {
  if constexpr (std::is_same_v<R, RecordsetPtr>) {
    return wire::VariantToTable(value);
  } else {
    return value;
  }
}

template <class R>
Variant ResultToVariant(const R& value) {
  if constexpr (std::is_same_v<R, RecordsetPtr>) {
    return wire::TableToVariant(value);
  } else {
    return value;
  }
}

// ---- by name: the caller's side --------------------------------------------

template <class A>
void ReadBackIfByReference(const std::vector<Variant>& args, std::size_t offset,
                           std::remove_reference_t<A>& value) {
  if constexpr (kByReference<A>) ArgumentOf<A>::ReadBack(args.data() + offset, value);
}

template <class R, class... A, std::size_t... I>
R InvokeByName(InvokingPortalService& service, std::string_view method, std::index_sequence<I...>,
               std::remove_reference_t<A>&... values) {
  constexpr auto offsets = Offsets<A...>();
  // Sized in full beforehand, because Put writes through a pointer and cannot make the vector
  // grow.
  std::vector<Variant> args(offsets.back());
  (ArgumentOf<A>::Put(values, args.data() + offsets[I]), ...);
  auto result = service.Invoke(method, args);
  // Invoke may resize the vector. With another number of positions the offsets no longer fit, so
  // nothing is read back. This runs before the result is converted, so a result that raises leaves
  // the by-reference values already updated.
  if (args.size() == offsets.back()) (ReadBackIfByReference<A>(args, offsets[I], values), ...);
  return ResultOf<R>(result);
}

// The member pointer is there for its type alone: R and A are deduced from it, and the references
// in A tell which values to read back. The call itself goes by the name.
template <class R, class... A>
R InvokeByName(InvokingPortalService& service, std::string_view method, R (PortalService::*)(A...),
               std::remove_reference_t<A>&... values) {
  return InvokeByName<R, A...>(service, method, std::index_sequence_for<A...>{}, values...);
}

}  // namespace

#define KIV_PORTAL_ARGUMENT_NAME(passing, type, name, doc) name
// The operation's own name is sent as the method, which is the same text the dispatcher table
// below compares with. __VA_OPT__ drops the comma for an operation without arguments.
#define KIV_PORTAL_DEFINE_PROXY(name, result, resultDoc, ...)                                   \
  result InvokingPortalService::name(KIV_PORTAL_PARAMETERS(__VA_ARGS__)) {                      \
    return InvokeByName(                                                                        \
        *this, #name,                                                                           \
        &PortalService::name __VA_OPT__(, ) KIV_PP_MAP(KIV_PORTAL_ARGUMENT_NAME, __VA_ARGS__)); \
  }
KIV_PORTAL_OPERATIONS(KIV_PORTAL_DEFINE_PROXY)
#undef KIV_PORTAL_DEFINE_PROXY

// ---- by name: the service's side -------------------------------------------

namespace {

[[noreturn]] void RaiseCallError(std::int32_t number) {
  throw wire::CallError(number, std::string(detail::kProgIdPortal), PlatformErrorText(number));
}

// Converts one argument; a failing conversion is the caller's fault.
template <class A>
auto Take(const std::vector<Variant>& args, std::size_t offset) {
  // Only the conversion is inside the try, so a CallError made here means bad input, while an
  // Error the service raises later passes through unchanged. Number and description are kept.
  try {
    return ArgumentOf<A>::Take(args.data() + offset);
  } catch (const Error& e) {
    throw wire::CallError(e.Number(), std::string(detail::kProgIdPortal), e.Description());
  }
}

template <class A>
auto KeepIfByReference(const std::decay_t<A>& value) {
  if constexpr (kByReference<A>) {
    return ArgumentOf<A>::Keep(value);
  } else {
    // An empty placeholder, so that the snapshots keep one element per argument and the same index
    // fits both tuples.
    return std::monostate{};
  }
}

// Writes the positions of one by-reference argument that the service
// changed back into args.
template <class A, class Snapshot>
void WriteBackChanges(const std::decay_t<A>& value, const Snapshot& before,
                      std::vector<Variant>& args, std::size_t offset,
                      std::vector<std::size_t>* changed) {
  if constexpr (kByReference<A>) {
    using Argument = ArgumentOf<A>;
    std::array<Variant, Argument::kWidth> after;
    bool encoded = false;
    // For seven outputs starting at position 2, with only the first and third table made,
    // positions 2 and 4 are replaced and reported, and the other five keep what the caller sent.
    for (std::size_t i = 0; i < Argument::kWidth; ++i) {
      if (!Argument::Changed(before, value, i)) continue;
      // Put fills all positions of the argument at once, so it runs at the first change only; a
      // second run would encode again for nothing.
      if (!encoded) Argument::Put(value, after.data());
      encoded = true;
      args[offset + i] = std::move(after[i]);
      if (changed) changed->push_back(offset + i);
    }
  }
}

template <class R, class... A, std::size_t... I>
Variant DispatchTo(PortalService& service, R (PortalService::*member)(A...),
                   std::vector<Variant>& args, [[maybe_unused]] std::vector<std::size_t>* changed,
                   std::index_sequence<I...>) {
  constexpr auto offsets = Offsets<A...>();
  // Must come before the conversions, which index args by offset without checking its size.
  if (args.size() != offsets.back()) RaiseCallError(wire::kWrongArgumentCount);
  // Braces: the arguments convert from left to right.
  std::tuple<std::decay_t<A>...> values{Take<A>(args, offsets[I])...};
  // Taken after all conversions and before the call. A table may be changed through its pointer,
  // so its snapshot is wire text; a kept pointer would compare equal to itself.
  std::tuple<decltype(KeepIfByReference<A>(std::get<I>(values)))...> before{
      KeepIfByReference<A>(std::get<I>(values))...};
  // By-reference parameters bind to the tuple's elements, so what the service assigns is found
  // there afterwards. If the call throws, no position is written back and none is reported. The
  // write-back goes from left to right, which puts the reported positions in ascending order.
  R result = (service.*member)(std::get<I>(values)...);
  (WriteBackChanges<A>(std::get<I>(values), std::get<I>(before), args, offsets[I], changed), ...);
  return ResultToVariant(result);
}

template <class R, class... A>
Variant DispatchTo(PortalService& service, R (PortalService::*member)(A...),
                   std::vector<Variant>& args, std::vector<std::size_t>* changed) {
  return DispatchTo(service, member, args, changed, std::index_sequence_for<A...>{});
}

// Gives operations of different signatures one common call type. The lambdas capture nothing, so
// they convert to plain function pointers and the table can be constexpr.
struct Dispatcher {
  std::string_view name;
  Variant (*call)(PortalService&, std::vector<Variant>&, std::vector<std::size_t>*);
};

#define KIV_PORTAL_DISPATCHER(name, result, resultDoc, ...)                     \
  Dispatcher{#name, [](PortalService& service, std::vector<Variant>& args,      \
                       std::vector<std::size_t>* changed) {                     \
               return DispatchTo(service, &PortalService::name, args, changed); \
             }},
constexpr Dispatcher kDispatchers[] = {KIV_PORTAL_OPERATIONS(KIV_PORTAL_DISPATCHER)};
#undef KIV_PORTAL_DISPATCHER

// ---- the list as documented ------------------------------------------------

template <class T>
void AppendParameters(std::vector<wire::ParameterInfo>& parameters, wire::Passing passing,
                      std::string_view name) {
  // One declared parameter becomes seven entries here, one for each wire position. The other
  // argument types have width 1, so an entry's index is its position in args, and the number of
  // entries is the number of arguments the dispatcher demands.
  if constexpr (std::is_same_v<T, ItemOutputs>) {
    for (auto output : WireArgument<T>::kNames) {
      parameters.push_back({output, WireArgument<T>::kType, passing});
    }
  } else {
    parameters.push_back({name, WireArgument<T>::kType, passing});
  }
}

// The list's passing word is pasted in as an enumerator of Passing, so it must be spelled like
// one. The documented text, not the parameter's identifier, becomes the name.
#define KIV_PORTAL_APPEND_PARAMETER(passing, type, name, doc) \
  AppendParameters<type>(parameters, wire::Passing::passing, doc)
// A lambda called on the spot turns the statements that fill the parameters into one expression,
// so each operation can be an element of the initializer list below. Without arguments, __VA_OPT__
// removes the appending, and parameters goes unused.
#define KIV_PORTAL_OPERATION_INFO(name, result, resultDoc, ...)       \
  [] {                                                                \
    wire::OperationInfo info{#name, {}, resultDoc};                   \
    [[maybe_unused]] auto& parameters = info.parameters;              \
    __VA_OPT__(KIV_PP_MAP(KIV_PORTAL_APPEND_PARAMETER, __VA_ARGS__);) \
    return info;                                                      \
  }(),

}  // namespace

Variant DispatchPortalCall(PortalService& service, std::string_view method,
                           std::vector<Variant>& args, std::vector<std::size_t>* changed) {
  // Names must match exactly, including case. An unknown name raises before any argument is looked
  // at.
  for (const auto& dispatcher : kDispatchers) {
    if (dispatcher.name == method) return dispatcher.call(service, args, changed);
  }
  RaiseCallError(wire::kUnknownOperation);
}

const std::vector<std::string_view>& PortalOperationNames() {
#define KIV_PORTAL_OPERATION_NAME(name, ...) #name,
  // The views point at string literals, so they stay valid for the whole run.
  static const std::vector<std::string_view> names{
      KIV_PORTAL_OPERATIONS(KIV_PORTAL_OPERATION_NAME)};
#undef KIV_PORTAL_OPERATION_NAME
  return names;
}

const std::vector<wire::OperationInfo>& wire::PortalOperations() {
  // Built once, on the first call; later calls return the same vector, so callers may keep
  // references into it.
  static const std::vector<OperationInfo> operations{
      KIV_PORTAL_OPERATIONS(KIV_PORTAL_OPERATION_INFO)};
  return operations;
}

}  // namespace kiv

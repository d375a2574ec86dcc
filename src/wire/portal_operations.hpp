// The portal operations, described once. Everything that names an operation
// or lists its arguments is generated from this list: the by-name proxy and
// the dispatcher (portal_calls.hpp), the operation names, the declarations of
// the services, and the table that docs/protocol.md must match.
//
//   X(Name, C++ result, result as documented, arguments...)
//
// Each argument is (passing, C++ type, C++ name, "documented name"):
// kIn travels by value; kInOut and kOut are references the service may
// change (kOut: what the caller sends is not read). The signatures must match
// PortalService; every class declaring KIV_PORTAL_SERVICE_OVERRIDES checks
// that with `override`.
#pragma once

#include "kiv/portal_service.hpp"

// Applying X to the rows turns this one list into declarations, and X may be any macro that takes
// a name, a result, its documentation and then the arguments. Each argument sits in its own
// parentheses so that its commas don't split it, and KIV_PP_MAP later puts a macro name in front
// of those parentheses to call it. A type with a bare comma, such as a two-parameter template,
// would break its row, so it needs an alias. Row order is interface order and argument order is
// wire position, so moving either changes what callers by name must send.
#define KIV_PORTAL_OPERATIONS(X)                                                                   \
  X(TestConnection, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"))             \
  X(RegisteredServers, Variant, "Empty, or an array of texts")                                     \
  X(Elements, RecordsetPtr, "Recordset", (kInOut, std::string, connectionString, "cs"),            \
    (kIn, std::int32_t, elementType, "element type"), (kInOut, std::int32_t, id, "ID"))            \
  X(Element, RecordsetPtr, "Recordset", (kInOut, std::string, connectionString, "cs"),             \
    (kIn, std::int32_t, elementType, "element type"), (kInOut, std::int32_t, id, "ID"))            \
  X(GetItem, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"),                    \
    (kInOut, std::int32_t, itemId, "item ID"), (kOut, ItemOutputs, outputs, "outputs"))            \
  X(SaveItem, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"),                   \
    (kInOut, std::int32_t, itemId, "item ID"), (kIn, std::int32_t, parentId, "parent ID"),         \
    (kIn, std::int16_t, type, "type"), (kInOut, std::int32_t, icon, "icon"),                       \
    (kInOut, std::string, name, "name"), (kInOut, std::string, description, "description"),        \
    (kInOut, TextList, itemPermissions, "item permissions"),                                       \
    (kInOut, TextList, attributes, "attributes"), (kInOut, TextList, parameters, "parameters"),    \
    (kInOut, TextList, attributePermissions, "attribute permissions"),                             \
    (kOut, Variant, attributeIds, "attribute IDs"))                                                \
  X(UpdateItem, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"),                 \
    (kInOut, std::int32_t, itemId, "item ID"), (kInOut, std::string, name, "name"),                \
    (kInOut, std::string, description, "description"))                                             \
  X(DeleteItem, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"),                 \
    (kInOut, std::int32_t, itemId, "item ID"))                                                     \
  X(SaveAttribute, Variant, "Boolean", (kInOut, TextList, parameters, "parameters"),               \
    (kInOut, TextList, permissions, "permissions"), (kInOut, std::string, connectionString, "cs"), \
    (kInOut, std::int32_t, attributeId, "attribute ID"),                                           \
    (kInOut, std::int32_t, parentItemId, "parent item ID"),                                        \
    (kInOut, std::int32_t, baseAttributeId, "base attribute ID"),                                  \
    (kInOut, std::int32_t, icon, "icon"), (kInOut, std::string, name, "name"),                     \
    (kInOut, std::string, description, "description"))                                             \
  X(DeleteAttribute, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"),            \
    (kInOut, std::int32_t, attributeId, "attribute ID"))                                           \
  X(SavePermission, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"),             \
    (kInOut, std::int32_t, elementId, "element ID"),                                               \
    (kInOut, TextList, permissions, "permissions"))                                                \
  X(DeletePermission, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"),           \
    (kInOut, std::int32_t, elementId, "element ID"),                                               \
    (kIn, std::int32_t, elementType, "element type"), (kIn, std::int32_t, loginId, "login ID"))    \
  X(Icons, RecordsetPtr, "Recordset", (kInOut, std::string, connectionString, "cs"))               \
  X(DataRequest, Variant, "Empty, or an array of Recordsets",                                      \
    (kInOut, std::string, connectionString, "cs"), (kIn, bool, combine, "combine"),                \
    (kInOut, RecordsetPtr, requestTable, "request table"))                                         \
  X(CommitData, Variant, "text: empty when all rows were stored, else why none was",               \
    (kInOut, std::string, connectionString, "cs"), (kInOut, bool, flag, "flag"),                   \
    (kInOut, RecordsetPtr, writeTable, "write table"))                                             \
  X(Subscribe, Variant, "text: the subscription ID",                                               \
    (kInOut, std::string, connectionString, "cs"), (kIn, IdList, attributeIds, "attribute IDs"),   \
    (kInOut, double, sequence, "sequence"))                                                        \
  X(ChangeSubscription, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"),         \
    (kIn, std::string, subscriptionId, "subscription ID"), (kIn, IdList, added, "added"),          \
    (kIn, IdList, removed, "removed"))                                                             \
  X(Changes, Variant, "an array of two Recordsets: changes and gaps",                              \
    (kInOut, std::string, connectionString, "cs"),                                                 \
    (kIn, std::string, subscriptionId, "subscription ID"), (kInOut, double, sequence, "sequence"), \
    (kIn, std::int32_t, waitMs, "wait (ms)"))                                                      \
  X(Unsubscribe, Variant, "Boolean", (kInOut, std::string, connectionString, "cs"),                \
    (kIn, std::string, subscriptionId, "subscription ID"))

// KIV_PP_MAP(M, (a...), (b...)) is "M(a...), M(b...)": up to twelve.
#define KIV_PP_CAT_(a, b) a##b
// The extra level lets a and b expand before ## joins them. Pasting directly would join
// KIV_PP_MAP_ to the word KIV_PP_COUNT instead of to the number it yields.
#define KIV_PP_CAT(a, b) KIV_PP_CAT_(a, b)
// Yields its thirteenth argument, whatever comes before it. The caller puts the list in front of
// the numbers 12 down to 0, so each list entry pushes the numbers one place to the right.
#define KIV_PP_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, n, ...) n
// For two arguments the row is a, b, 12, 11 and so on, whose thirteenth entry is 2; for none it is
// 0, because __VA_OPT__ drops the comma. With thirteen arguments the result would be the last
// argument itself, not a number, so a longer list needs more numbers here, more placeholders above
// and more KIV_PP_MAP_n steps.
#define KIV_PP_COUNT(...) \
  KIV_PP_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
// Reached by an operation without arguments, such as RegisteredServers, whose parameter list then
// comes out empty.
#define KIV_PP_MAP_0(M)
// Writing M next to the parenthesized a forms the call: KIV_PORTAL_PARAMETER followed by (kIn,
// bool, combine, "combine") is expanded when the preprocessor scans the result again.
#define KIV_PP_MAP_1(M, a) M a
// Takes the first tuple, adds the separating comma and hands the rest to the step below. The steps
// are numbered because a macro isn't expanded again inside its own expansion, so one macro calling
// itself would stop after the first tuple.
#define KIV_PP_MAP_2(M, a, ...) M a, KIV_PP_MAP_1(M, __VA_ARGS__)
#define KIV_PP_MAP_3(M, a, ...) M a, KIV_PP_MAP_2(M, __VA_ARGS__)
#define KIV_PP_MAP_4(M, a, ...) M a, KIV_PP_MAP_3(M, __VA_ARGS__)
#define KIV_PP_MAP_5(M, a, ...) M a, KIV_PP_MAP_4(M, __VA_ARGS__)
#define KIV_PP_MAP_6(M, a, ...) M a, KIV_PP_MAP_5(M, __VA_ARGS__)
#define KIV_PP_MAP_7(M, a, ...) M a, KIV_PP_MAP_6(M, __VA_ARGS__)
#define KIV_PP_MAP_8(M, a, ...) M a, KIV_PP_MAP_7(M, __VA_ARGS__)
#define KIV_PP_MAP_9(M, a, ...) M a, KIV_PP_MAP_8(M, __VA_ARGS__)
#define KIV_PP_MAP_10(M, a, ...) M a, KIV_PP_MAP_9(M, __VA_ARGS__)
#define KIV_PP_MAP_11(M, a, ...) M a, KIV_PP_MAP_10(M, __VA_ARGS__)
// The longest list the mapping takes, and SaveItem already fills it with its twelve arguments.
#define KIV_PP_MAP_12(M, a, ...) M a, KIV_PP_MAP_11(M, __VA_ARGS__)
// Counts the tuples and pastes the count onto KIV_PP_MAP_ to choose the step to start from: three
// tuples begin at KIV_PP_MAP_3. With no tuples the comma after M vanishes too, which leaves
// KIV_PP_MAP_0 the single argument it takes.
#define KIV_PP_MAP(M, ...) \
  KIV_PP_CAT(KIV_PP_MAP_, KIV_PP_COUNT(__VA_ARGS__))(M __VA_OPT__(, ) __VA_ARGS__)

// One argument as a C++ parameter: kIn by value, the others by reference.
#define KIV_PORTAL_PARAMETER_kIn(type, name) type name
// A reference, so that what the service assigns reaches the caller's own variable.
#define KIV_PORTAL_PARAMETER_kInOut(type, name) type& name
// The same C++ form as kInOut: the two differ in whether the incoming value is read, which a
// signature can't express.
#define KIV_PORTAL_PARAMETER_kOut(type, name) type& name
// Pastes the passing word onto the macro name, so a row may use just kIn, kInOut or kOut; another
// word would name a macro that doesn't exist. The documented name is dropped. (kInOut, double,
// sequence, "sequence") becomes double& sequence.
#define KIV_PORTAL_PARAMETER(passing, type, name, doc) KIV_PORTAL_PARAMETER_##passing(type, name)
// Joins the parameters with commas, in list order, ready to stand between a function's
// parentheses.
#define KIV_PORTAL_PARAMETERS(...) KIV_PP_MAP(KIV_PORTAL_PARAMETER, __VA_ARGS__)

// The row for Icons becomes RecordsetPtr Icons(std::string& connectionString) override; and
// resultDoc isn't used. A row that differs from the base class in a type or in passing fails to
// compile at the override.
#define KIV_PORTAL_DECLARE_OVERRIDE(name, result, resultDoc, ...) \
  result name(KIV_PORTAL_PARAMETERS(__VA_ARGS__)) override;

// The members of a class that implements every operation.
#define KIV_PORTAL_SERVICE_OVERRIDES KIV_PORTAL_OPERATIONS(KIV_PORTAL_DECLARE_OVERRIDE)

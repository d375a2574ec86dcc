// The functions of the expression language, and what their implementations
// share. Each takes its arguments already evaluated; Null in the value
// argument gives Null where the platform does so (the date parts, the text
// functions, Int, Fix, Abs, Round), and Null where a number is required is
// error 94.
#pragma once

#include <span>

#include "time/expression_node.hpp"

namespace kiv::detail {

using Arguments = std::span<const Variant>;

// Date functions (expression_date_functions.cpp).
Variant CallNow(Arguments args, EvaluationContext& context);
Variant CallDate(Arguments args, EvaluationContext& context);
Variant CallTime(Arguments args, EvaluationContext& context);
Variant CallDateAdd(Arguments args, EvaluationContext& context);
Variant CallDateDiff(Arguments args, EvaluationContext& context);
Variant CallDatePart(Arguments args, EvaluationContext& context);
Variant CallDateSerial(Arguments args, EvaluationContext& context);
Variant CallTimeSerial(Arguments args, EvaluationContext& context);
Variant CallDateValue(Arguments args, EvaluationContext& context);
Variant CallTimeValue(Arguments args, EvaluationContext& context);
Variant CallYear(Arguments args, EvaluationContext& context);
Variant CallMonth(Arguments args, EvaluationContext& context);
Variant CallDay(Arguments args, EvaluationContext& context);
Variant CallHour(Arguments args, EvaluationContext& context);
Variant CallMinute(Arguments args, EvaluationContext& context);
Variant CallSecond(Arguments args, EvaluationContext& context);
Variant CallWeekday(Arguments args, EvaluationContext& context);

}  // namespace kiv::detail

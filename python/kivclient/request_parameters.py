"""The request parameters the portal reads, as the library describes them
(src/wire/request_parameters.hpp; a test holds this copy to it)."""

START_DATETIME = "STARTDATETIME"
END_DATETIME = "ENDDATETIME"
INTERVAL = "INTERVAL"
AGGREGATE = "AGGREGATE"
MAX_ROWS = "MAXROWS"

# Name -> the portal's name of its type.
REQUEST_PARAMETERS = {
    "STARTDATETIME": "DateTime",
    "ENDDATETIME": "DateTime",
    "INTERVAL": "Long",
    "AGGREGATE": "String",
    "MAXROWS": "Long",
}

# AGGREGATE's values; AVG is the default.
AGGREGATES = ("AVG", "MIN", "MAX", "SUM", "COUNT", "FIRST", "LAST")

# How STARTDATETIME and ENDDATETIME travel: a UTC date and time.
UTC_TEXT_FORM = "yyyy-mm-dd hh:mm:ss"

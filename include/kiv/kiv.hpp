// Every public header of the client library.
#pragma once

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/enums.hpp"
#include "kiv/error.hpp"
#include "kiv/icons.hpp"
#include "kiv/items.hpp"
#include "kiv/locale.hpp"
#include "kiv/object.hpp"
#include "kiv/parameters.hpp"
#include "kiv/portal_service.hpp"
#include "kiv/recordset.hpp"
#include "kiv/security.hpp"
#include "kiv/transport.hpp"
#include "kiv/variant.hpp"
#include "kiv/version.hpp"

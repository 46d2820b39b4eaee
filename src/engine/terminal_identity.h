#pragma once
// The engine's positions are the identities the router control link reports.
#include "protocol/router/terminal_identity.h"

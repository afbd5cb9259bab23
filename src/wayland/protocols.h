// The Wayland client headers of the protocols the backend speaks, generated at build time
// from the system's definitions. The layer-shell header names an argument `namespace`,
// which C++ reserves: it is renamed while that header is read.
#pragma once

#include <wayland-client.h>

#include "ext-idle-notify-client.h"
#include "fractional-scale-client.h"
#include "kde-idle-client.h"
#include "viewporter-client.h"
#include "xdg-decoration-client.h"
#include "xdg-shell-client.h"

#define namespace namespace_
#include "layer-shell-client.h"
#undef namespace

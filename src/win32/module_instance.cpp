/*
 * Holds one process-wide instance handle, null until KeepModuleInstance stores it.
 */
#include "win32/module_instance.h"

namespace {

HINSTANCE moduleInstance;

}  // namespace

void KeepModuleInstance(HINSTANCE instance) { moduleInstance = instance; }

HINSTANCE ModuleInstance() { return moduleInstance; }

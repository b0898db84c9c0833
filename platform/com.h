#pragma once
// The one header through which Corvane sees COM and OLE Automation. On
// Windows these are the system's own; elsewhere they come from Corvane's
// compatible layer, which gives the same names the same semantics.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#else
#include "platform/compat/comtypes.h"
#include "platform/compat/combase.h"
#include "platform/compat/oleauto.h"
#include "platform/compat/runtime.h"
#include "platform/compat/classregistry.h"
#endif

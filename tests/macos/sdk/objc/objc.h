#pragma once

#include <os/availability.h>
#include <stddef.h>
#include <stdint.h>

// x86_64's definition; arm64's is bool.
typedef signed char BOOL;
#define YES __objc_yes
#define NO __objc_no
#define nil nullptr
#define Nil nullptr

/*
 * Each library's entry point is tested first, so a library without it gives null.
 */
#include "support/analyzer_extensions.h"

const HqExtensions* MarketExtensions() {
  return HqExtensionsEx != nullptr ? HqExtensionsEx() : nullptr;
}

const RefExtensions* RefFileExtensions() {
  return RefExtensionsEx != nullptr ? RefExtensionsEx() : nullptr;
}

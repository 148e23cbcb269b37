# What makes a build of this tree quick on a small machine, whoever starts it.

# A fast linker: about a hundred programs link Qt, and GNU ld spends seconds on
# each. mold where the compiler can drive it, lld next, the compiler's own last.
set(AMBERVALE_LINKER "auto" CACHE STRING "linker: auto (mold, else lld, else the compiler's default), mold, lld or default")
set_property(CACHE AMBERVALE_LINKER PROPERTY STRINGS auto mold lld default)
set(_linker "${AMBERVALE_LINKER}")
if(_linker STREQUAL "auto")
  include(CheckLinkerFlag)
  set(_linker default)
  foreach(_candidate mold lld)
    check_linker_flag(CXX "-fuse-ld=${_candidate}" AMBERVALE_LINKS_WITH_${_candidate})
    if(AMBERVALE_LINKS_WITH_${_candidate})
      set(_linker ${_candidate})
      break()
    endif()
  endforeach()
endif()
if(NOT _linker STREQUAL "default")
  add_link_options(-fuse-ld=${_linker})
endif()
message(STATUS "Linker: ${_linker}")

# The source folder is mapped out of debug information and __FILE__: objects do
# not depend on where the clone lies, so the compiler cache serves a clone at
# another path, and reports name files relative to the tree.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

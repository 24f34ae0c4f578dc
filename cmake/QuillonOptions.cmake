# Warnings and sanitizers shared by every target.
add_compile_options(-Wall -Wextra -Wpedantic)

if(QUILLON_SANITIZE)
  add_compile_options(-fsanitize=${QUILLON_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${QUILLON_SANITIZE})
endif()

if(QUILLON_BUILD_FUZZ)
  # Every library gets coverage instrumentation; the fuzz targets add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# What Debian builds its packages with: fortified string and memory functions,
# stack protection, read-only relocations resolved at start (bind now) and
# position-independent programs.  Only the plain Linux build: the sanitizers bring
# their own checks, and the Windows build links its runtime statically.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT QUILLON_SANITIZE AND NOT QUILLON_BUILD_FUZZ)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported()
endif()

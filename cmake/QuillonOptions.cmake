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

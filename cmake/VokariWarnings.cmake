# Warnings are on for every target of ours, and kept clean.
function(vokari_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wcast-align -Wunused -Woverloaded-virtual -Wimplicit-fallthrough
                                           # designated initializers of option structs leave members at their defaults on purpose
                                           -Wno-missing-field-initializers)
endfunction()

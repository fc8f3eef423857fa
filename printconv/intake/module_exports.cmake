# Writes the list of symbols printconv exports to its modules (a linker dynamic list), from the
# modules themselves: every symbol a module takes from outside, and every vague-linkage symbol it
# defines (inline functions and their static data, template instances, type information), which
# must be the program's one copy as well. Exporting only these, and not all of the program's
# symbols, spares the dynamic loader look-ups in a table of thousands of names at every start.
#
# cmake -DNM=nm -DOUTPUT=file -DMODULES="a.so;b.so" -P module_exports.cmake
set(names "")
foreach(module ${MODULES})
  execute_process(COMMAND ${NM} -D --format=posix ${module} OUTPUT_VARIABLE table
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The symbols of ${module} cannot be read")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line ${lines})
    # "name type [value size]": U undefined, W/V weak, u unique global.
    if(line MATCHES "^([^ @]+) ([UWVu])( |$)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name ${names})
  string(APPEND text "  ${name};\n")
endforeach()
string(APPEND text "};\n")
# Unchanged contents keep the file's time, so the program is not linked again for nothing.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)

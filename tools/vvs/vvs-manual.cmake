# Makes the manual page of vvs from its help: the program's own help, and each command's
# as a section of its own. Run with -DVVS=<program> -DHELP2MAN=<help2man> -DOUT=<page>.
execute_process(COMMAND ${VVS} --help OUTPUT_VARIABLE overview RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${VVS} --help failed")
endif()
string(REGEX MATCHALL "\n  [a-z]+ " lines "${overview}")
set(include "[COMMANDS]\n")
foreach(line IN LISTS lines)
  string(STRIP "${line}" command)
  execute_process(COMMAND ${VVS} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${VVS} ${command} --help failed")
  endif()
  # roff reads a leading "." or "'" as a request, and "\" as an escape.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "\n." "\n\\&." help "${help}")
  string(REPLACE "\n'" "\n\\&'" help "${help}")
  string(APPEND include ".SS vvs ${command}\n.nf\n${help}.fi\n")
endforeach()
get_filename_component(folder "${OUT}" DIRECTORY)
file(WRITE "${folder}/vvs-manual.include" "${include}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr
                        "--name=host program of the vault plug-in"
                        --include=${folder}/vvs-manual.include --output=${OUT} ${VVS}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man failed")
endif()

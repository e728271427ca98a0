# The translation check fails where MetaEditor or the terminal would: each
# case spoils one line of the MQL4, translates both files again and compiles
# the sample's unit, which must fail with an error at the spoilt MQL4 line;
# unspoilt, the same command compiles them.
# -DTRANSLATE (the translator, after its emulator in a 32-bit build on a
# machine that runs no 32-bit programs), -DCOMPILER, -DWARNINGS (a list), -DINCLUDES (a list),
# -DSOURCES (the project's mql4 folder), -DUNIT (sample_program.cpp), -DWORK.
set(failures ${WORK}/failures.txt)
file(REMOVE_RECURSE ${WORK})

# NAME, the file SPOILT (or none), whose text FROM becomes TO.
function(check name spoilt from to)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(work ${WORK}/${folder})
  foreach(file Include/korvane.mqh Experts/KorvaneSample.mq4)
    file(READ ${SOURCES}/${file} text)
    if(file STREQUAL spoilt)
      string(FIND "${text}" "${from}" found)
      if(found EQUAL -1)
        message(FATAL_ERROR "${name}: the line to spoil is no longer in ${file}")
      endif()
      string(REPLACE "${from}" "${to}" text "${text}")
    endif()
    file(WRITE ${work}/mql4/${file} "${text}")
  endforeach()
  file(MAKE_DIRECTORY ${work}/translated)
  execute_process(COMMAND ${TRANSLATE} ${work}/mql4/Include/korvane.mqh
      ${work}/translated/korvane.mqh
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${TRANSLATE} --program KorvaneSample
      ${work}/mql4/Experts/KorvaneSample.mq4 ${work}/translated/KorvaneSample.mq4.h
    COMMAND_ERROR_IS_FATAL ANY)
  set(includeFlags -I${work}/translated)
  foreach(folder ${INCLUDES})
    list(APPEND includeFlags -I${folder})
  endforeach()
  execute_process(COMMAND ${COMPILER} -std=c++17 ${WARNINGS} ${includeFlags} -fsyntax-only ${UNIT}
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE errors)
  string(REGEX MATCH "${spoilt}:[0-9]+:[0-9]+: error" located "${errors}")
  if(spoilt STREQUAL "none")
    if(NOT result EQUAL 0)
      file(APPEND ${failures} "${name}: don't compile:\n${errors}\n")
    endif()
  elseif(result EQUAL 0)
    file(APPEND ${failures} "${name}: compiles\n")
  elseif(NOT located)
    file(APPEND ${failures} "${name}: no error at a line of ${spoilt}:\n${errors}\n")
  endif()
endfunction()

check("the files as they are" none "" "")
check("an import whose argument differs from the library's" Include/korvane.mqh
  [[void   destroy(int slot);]] [[void   destroy(double slot);]])
check("an import whose result differs from the library's" Include/korvane.mqh
  [[int    processTick(int slot, double bid, double ask);]]
  [[double processTick(int slot, double bid, double ask);]])
check("an input assigned to" Experts/KorvaneSample.mq4
  [[   if(WarmupBars<0)]] [[   WarmupBars=5;
   if(WarmupBars<0)]])
check("a double put into an int, which MetaEditor warns of" Experts/KorvaneSample.mq4
  [[   int signal=expert.Tick(Bid,Ask);]] [[   int signal=MathMax(expert.Tick(Bid,Ask),-1);]])
check("OrderSelect's result unchecked, which MetaEditor warns of" Experts/KorvaneSample.mq4
  [[      if(!OrderSelect(i,SELECT_BY_POS,MODE_TRADES))
         continue;]] [[      OrderSelect(i,SELECT_BY_POS,MODE_TRADES);]])

if(EXISTS ${failures})
  file(READ ${failures} text)
  message(FATAL_ERROR "${text}")
endif()

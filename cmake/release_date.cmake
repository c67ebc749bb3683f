# SPDX-License-Identifier: MIT
# cyclothrow_date_facts(MOMENT DATE_VAR EPOCH_VAR RFC2822_VAR): from
# MOMENT, a time in UTC written as ISO 8601 has it (2026-12-22T08:00:00Z),
# sets DATE_VAR to its day (2026-12-22), EPOCH_VAR to the seconds since
# 1970 and RFC2822_VAR to the moment as Debian's changelog writes it
# ("Tue, 22 Dec 2026 08:00:00 +0000"), so that the moment is typed once.
function(cyclothrow_date_facts moment date_var epoch_var rfc2822_var)
  if(NOT moment MATCHES "^(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]))T(([0-9][0-9]):([0-9][0-9]):([0-9][0-9]))Z$")
    message(FATAL_ERROR "not an ISO 8601 time in UTC: ${moment}")
  endif()
  # math() reads "08" as eight: leading zeros do no harm.
  set(date ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_2})
  set(month ${CMAKE_MATCH_3})
  set(day ${CMAKE_MATCH_4})
  set(clock ${CMAKE_MATCH_5})
  math(EXPR seconds "${CMAKE_MATCH_6} * 3600 + ${CMAKE_MATCH_7} * 60 + ${CMAKE_MATCH_8}")
  # Days since 1970-01-01 in the proleptic Gregorian calendar, counting
  # years from March so that the leap day comes last.
  if(month LESS_EQUAL 2)
    math(EXPR y "${year} - 1")
    math(EXPR m "${month} + 9")
  else()
    set(y ${year})
    math(EXPR m "${month} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${m} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400 + ${seconds}")
  math(EXPR weekday "(${days} + 4) % 7")  # 1970-01-01 was a Thursday
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(${date_var} ${date} PARENT_SCOPE)
  set(${epoch_var} ${epoch} PARENT_SCOPE)
  set(${rfc2822_var} "${weekday_name}, ${day} ${month_name} ${year} ${clock} +0000" PARENT_SCOPE)
endfunction()

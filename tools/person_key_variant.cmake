# Person Key builds that differ from the shipped one only in their analysis,
# for before/after measurements by tools/person_key_bench.py (not shipped):
# FxPersonKeyWholeFrame keys from the whole-frame pass alone, FxPersonKeyPeople
# adds the search for people anywhere and the zoom on each.
set(fx_key_variants
    "WholeFrame,ZxWF,Key Whole Frame,fx-person-key-whole-frame,fx::kEffectUsesSubject | fx::kEffectUsesFace | fx::kEffectFindsPeopleInWideScenes"
    "People,ZxPP,Key People,fx-person-key-people,fx::kEffectUsesSubject | fx::kEffectUsesFace | fx::kEffectFindsPeopleInWideScenes | fx::kEffectSearchesPeople | fx::kEffectZoomsOnPeople")
foreach(variant ${fx_key_variants})
  string(REPLACE "," ";" fields "${variant}")
  list(GET fields 0 suffix)
  list(GET fields 1 code)
  list(GET fields 2 name)
  list(GET fields 3 id)
  list(GET fields 4 flags)
  set(target fx_person_key_${suffix})
  fx_add_plugin(${target} OUTPUT_NAME FxPersonKey${suffix} SOURCES ${CMAKE_CURRENT_LIST_DIR}/person_key_variant.cpp
                LIBS fx_person_key)
  target_compile_definitions(${target} PRIVATE FX_VARIANT_CODE="${code}" FX_VARIANT_NAME="${name}"
                                               FX_VARIANT_ID="${id}" "FX_VARIANT_FLAGS=${flags}")
endforeach()

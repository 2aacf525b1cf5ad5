/*
 * Defines the type record that holds the navigator's name, base, factory and size.
 */
#include "character/ChAINavigator.h"

ChTypeRecord ChAINavigator::sType("ChAINavigator", "ChTypedObj", &constructChTyped<ChAINavigator>,
                                  sizeof(ChAINavigator));

// OpenAL Soft, opened on first use (see lazy_lib.h).
#include <AL/al.h>
#include <AL/alc.h>

#include "lazy_lib.h"

// The table is expanded by whatever macro is passed as X. In the alGenBuffers row, (ALsizei a0,
// ALuint* a1) can declare a function and (a0, a1) can pass its arguments on, so both lists must
// keep the same count and order. Swapping two arguments of one type, such as the size and rate
// that end alBufferData, would still compile. alGetError takes nothing but needs both empty pairs,
// since X is given four arguments. A row added at the end needs a backslash put on the row before
// it.
#define OPENAL_FUNCTIONS(X) \
  X(void, alBufferData, (ALuint a0, ALenum a1, const ALvoid* a2, ALsizei a3, ALsizei a4), (a0, a1, a2, a3, a4)) \
  X(void, alBufferfv, (ALuint a0, ALenum a1, const ALfloat* a2), (a0, a1, a2)) \
  X(void, alBufferiv, (ALuint a0, ALenum a1, const ALint* a2), (a0, a1, a2)) \
  X(void, alDeleteBuffers, (ALsizei a0, const ALuint* a1), (a0, a1)) \
  X(void, alDeleteSources, (ALsizei a0, const ALuint* a1), (a0, a1)) \
  X(void, alGenBuffers, (ALsizei a0, ALuint* a1), (a0, a1)) \
  X(void, alGenSources, (ALsizei a0, ALuint* a1), (a0, a1)) \
  X(void, alGetBufferfv, (ALuint a0, ALenum a1, ALfloat* a2), (a0, a1, a2)) \
  X(void, alGetBufferiv, (ALuint a0, ALenum a1, ALint* a2), (a0, a1, a2)) \
  X(ALenum, alGetError, (), ()) \
  X(void, alGetFloatv, (ALenum a0, ALfloat* a1), (a0, a1)) \
  X(void, alGetIntegerv, (ALenum a0, ALint* a1), (a0, a1)) \
  X(void, alGetListenerfv, (ALenum a0, ALfloat* a1), (a0, a1)) \
  X(void, alGetListeneriv, (ALenum a0, ALint* a1), (a0, a1)) \
  X(void, alGetSourcefv, (ALuint a0, ALenum a1, ALfloat* a2), (a0, a1, a2)) \
  X(void, alGetSourceiv, (ALuint a0, ALenum a1, ALint* a2), (a0, a1, a2)) \
  X(const ALchar*, alGetString, (ALenum a0), (a0)) \
  X(void, alListenerfv, (ALenum a0, const ALfloat* a1), (a0, a1)) \
  X(void, alListeneriv, (ALenum a0, const ALint* a1), (a0, a1)) \
  X(void, alSourcePause, (ALuint a0), (a0)) \
  X(void, alSourcePlay, (ALuint a0), (a0)) \
  X(void, alSourceQueueBuffers, (ALuint a0, ALsizei a1, const ALuint* a2), (a0, a1, a2)) \
  X(void, alSourceRewind, (ALuint a0), (a0)) \
  X(void, alSourceStop, (ALuint a0), (a0)) \
  X(void, alSourceUnqueueBuffers, (ALuint a0, ALsizei a1, ALuint* a2), (a0, a1, a2)) \
  X(void, alSourcefv, (ALuint a0, ALenum a1, const ALfloat* a2), (a0, a1, a2)) \
  X(void, alSourceiv, (ALuint a0, ALenum a1, const ALint* a2), (a0, a1, a2)) \
  X(ALCboolean, alcCloseDevice, (ALCdevice* a0), (a0)) \
  X(ALCcontext*, alcCreateContext, (ALCdevice* a0, const ALCint* a1), (a0, a1)) \
  X(void, alcDestroyContext, (ALCcontext* a0), (a0)) \
  X(ALCenum, alcGetError, (ALCdevice* a0), (a0)) \
  X(ALCboolean, alcMakeContextCurrent, (ALCcontext* a0), (a0)) \
  X(ALCdevice*, alcOpenDevice, (const ALCchar* a0), (a0))

// The al and alc entry points live in the same library, so one table and one soname serve both.
// OPENAL_FUNCTIONS is named here without parentheses, so it is not expanded until the macro
// supplies an X.
MORVEX_LAZY_LIB(openal_lib, "libopenal.so.1", OPENAL_FUNCTIONS)

#include "remotedisplay/CpuFeatureInfo.h"

namespace RemoteDisplay {

CCpuFeatureInfo CCpuFeatureInfo::Detect() {
#if defined(__x86_64__) || defined(__i386__)
    // May run during static initialisation, before the runtime filled in its own table.
    __builtin_cpu_init();
    return CCpuFeatureInfo(__builtin_cpu_supports("sse2") != 0, __builtin_cpu_supports("avx2") != 0);
#else
    return CCpuFeatureInfo(false, false);
#endif
}

} // namespace RemoteDisplay

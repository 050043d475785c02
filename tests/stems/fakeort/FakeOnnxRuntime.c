/* A library that looks like ONNX Runtime from outside but serves no API
   table of the version asked for, as an older runtime would. */
#include <stddef.h>
#include <stdint.h>

struct FakeApiBase
{
    const void* (*GetApi) (uint32_t version);
    const char* (*GetVersionString) (void);
};

static const void* getApi (uint32_t version)
{
    (void) version;
    return NULL;
}

static const char* versionString (void)
{
    return "1.21.0";
}

static const struct FakeApiBase base = { getApi, versionString };

__attribute__ ((visibility ("default"))) const struct FakeApiBase* OrtGetApiBase (void)
{
    return &base;
}

// ombralPngCheck.cpp
// Decodes a PNG file whole with libpng and prints its size: the main job's
// check that the run executable's screenshot is an image a viewer opens.
//
//   ombral_pngcheck FILE [WIDTH HEIGHT]
//
// Exit code 0 when the file decodes (and, when given, has that size);
// otherwise 1 with the reason on stderr.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
    {
        std::fputs("usage: ombral_pngcheck FILE [WIDTH HEIGHT]\n", stderr);
        return 1;
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, argv[1]) == 0)
    {
        std::fprintf(stderr, "ombral_pngcheck: %s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    // Sides of a screenshot: far below what the buffer size could overflow.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384)
    {
        std::fprintf(stderr, "ombral_pngcheck: %s: %u x %u is no screenshot size\n", argv[1], image.width,
                     image.height);
        png_image_free(&image);
        return 1;
    }
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        std::fprintf(stderr, "ombral_pngcheck: %s: %s\n", argv[1], image.message);
        return 1;
    }
    std::printf("%s: %u x %u\n", argv[1], image.width, image.height);
    if (argc == 4 &&
        (image.width != std::strtoul(argv[2], nullptr, 10) || image.height != std::strtoul(argv[3], nullptr, 10)))
    {
        std::fprintf(stderr, "ombral_pngcheck: %s is not %s x %s\n", argv[1], argv[2], argv[3]);
        return 1;
    }
    return 0;
}

"""Checks the layout of Tavro.Updater/Assets/logo.ico and that scripts/make_logo.py redraws it exactly."""

import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(os.environ.get('TAVRO_SOURCE_DIR', pathlib.Path(__file__).resolve().parents[3]))
LOGO = ROOT / 'Tavro.Updater' / 'Assets' / 'logo.ico'
SCRIPT = ROOT / 'scripts' / 'make_logo.py'

# Side in pixels and size in bytes of each image, in file order.
IMAGES = [(128, 67624), (96, 38056), (64, 16936), (48, 9640), (32, 4264), (16, 1128)]


class LogoLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = LOGO.read_bytes()

    def entries(self):
        """The directory entries as (width, height, colours, reserved, planes, bpp, size, offset)."""
        return [struct.unpack_from('<BBBBHHII', self.data, 6 + 16 * i) for i in range(len(IMAGES))]

    def test_header(self):
        self.assertEqual(len(self.data), 137750)
        self.assertEqual(struct.unpack_from('<HHH', self.data, 0), (0, 1, 6))

    def test_directory_lists_the_images_back_to_back(self):
        offset = 102
        for (side, size), entry in zip(IMAGES, self.entries()):
            with self.subTest(side=side):
                self.assertEqual(entry, (side, side, 0, 0, 1, 32, size, offset))
            offset += size
        self.assertEqual(offset, len(self.data))

    def test_images_are_uncompressed_32_bit_bitmaps(self):
        for (side, _), entry in zip(IMAGES, self.entries()):
            with self.subTest(side=side):
                size, offset = entry[6], entry[7]
                image = self.data[offset:offset + size]
                self.assertNotEqual(image[:8], b'\x89PNG\r\n\x1a\n')
                header = struct.unpack_from('<IiiHHI', image, 0)
                self.assertEqual(header, (40, side, 2 * side, 1, 32, 0))
                colour = side * side * 4
                mask = (side + 31) // 32 * 4 * side
                self.assertEqual(size, 40 + colour + mask)
                self.assertMaskMatchesAlpha(side, image[40:40 + colour], image[40 + colour:])

    def assertMaskMatchesAlpha(self, side, colour, mask):
        """The mask hides exactly the fully transparent pixels, and a picture is there to see."""
        stride = (side + 31) // 32 * 4
        opaque = transparent = 0
        for row in range(side):
            for column in range(side):
                alpha = colour[(row * side + column) * 4 + 3]
                hidden = bool(mask[row * stride + column // 8] & (0x80 >> (column % 8)))
                self.assertEqual(hidden, alpha == 0, (row, column))
                opaque += alpha == 255
                transparent += alpha == 0
        self.assertGreater(opaque, side * side // 2)
        self.assertGreater(transparent, 0)
        # Corners are outside the rounded square, the centre inside it.
        self.assertEqual(colour[3], 0)
        centre = ((side // 2) * side + side // 2) * 4
        self.assertEqual(colour[centre + 3], 255)

    def test_script_redraws_the_file(self):
        with tempfile.TemporaryDirectory() as folder:
            target = pathlib.Path(folder) / 'logo.ico'
            subprocess.run([sys.executable, str(SCRIPT), str(target)], check=True)
            self.assertTrue(target.read_bytes() == self.data, 'make_logo.py no longer draws the committed logo.ico')


if __name__ == '__main__':
    unittest.main()

// SPDX-License-Identifier: GPL-2.0
/*
 * A test-only sound card with one raw MIDI output port that takes bytes out of its buffer at a
 * set rate, like a DIN output (3125 bytes/s), or not at all (rate 0: a device that stopped
 * reading). The rate can change while a send runs. Every byte taken is kept for the test:
 *
 *   /sys/module/snd_pacedmidi/parameters/rate   bytes per second (writable)
 *   /proc/pacedmidi/data                         the bytes taken, in order; any write clears
 *   /proc/pacedmidi/status                       counts and the times of the first and last byte
 */
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/timer.h>
#include <linux/vmalloc.h>
#include <linux/ktime.h>
#include <linux/mutex.h>
#include <sound/core.h>
#include <sound/initval.h>
#include <sound/rawmidi.h>

MODULE_DESCRIPTION("Test raw MIDI output port drained at a set byte rate");
MODULE_LICENSE("GPL");

static unsigned int rate = 3125;
module_param(rate, uint, 0644);
MODULE_PARM_DESC(rate, "Bytes per second taken from the output buffer (0 = none)");

#define PACED_CAPTURE_BYTES (1024 * 1024)

struct paced {
	struct snd_card *card;
	struct snd_rawmidi_substream *out;	/* open output, or NULL */
	struct timer_list timer;
	spinlock_t lock;			/* guards everything below */
	bool running;				/* output triggered */
	u64 last_ns;				/* time of the previous tick */
	u64 credit;				/* bytes * NSEC_PER_SEC earned, not yet used */
	size_t ready;				/* bytes present at the previous tick, not taken since */
	u8 *capture;
	size_t captured;			/* bytes kept in capture */
	u64 taken;				/* bytes taken, kept or not */
	u64 first_byte_ns, last_byte_ns;
};

static struct platform_device *paced_pdev;
static struct proc_dir_entry *paced_proc;

/* Bytes written into the buffer by now, as the rawmidi core counts them. */
static size_t paced_present(struct snd_rawmidi_substream *s)
{
	struct snd_rawmidi_runtime *rt = s->runtime;
	unsigned long flags;
	size_t n;

	spin_lock_irqsave(&s->lock, flags);
	n = rt->buffer_size - rt->avail;
	spin_unlock_irqrestore(&s->lock, flags);
	return n;
}

static void paced_tick(struct timer_list *t)
{
	struct paced *p = from_timer(p, t, timer);
	u8 chunk[256];
	unsigned long flags;
	u64 now = ktime_get_ns();
	unsigned int r = READ_ONCE(rate);
	size_t want, got;
	int n;

	spin_lock_irqsave(&p->lock, flags);
	if (!READ_ONCE(p->running) || !p->out) {
		spin_unlock_irqrestore(&p->lock, flags);
		return;
	}
	/* Earn at most two ticks' worth so an idle device never bursts. */
	p->credit += (u64)r * (now - p->last_ns);
	p->last_ns = now;
	if (p->credit > (u64)r * 2 * (NSEC_PER_SEC / HZ) + NSEC_PER_SEC)
		p->credit = (u64)r * 2 * (NSEC_PER_SEC / HZ) + NSEC_PER_SEC;
	want = div_u64(p->credit, NSEC_PER_SEC);
	/*
	 * The rawmidi write counts bytes into the buffer before it copies them from user space with
	 * the lock dropped; only bytes that were there a tick ago are surely copied.
	 */
	if (want > p->ready)
		want = p->ready;
	got = 0;
	while (got < want) {
		n = snd_rawmidi_transmit(p->out, chunk, min_t(size_t, want - got, sizeof(chunk)));
		if (n <= 0)
			break;
		if (p->taken == 0)
			p->first_byte_ns = now;
		p->last_byte_ns = now;
		if (p->captured < PACED_CAPTURE_BYTES) {
			size_t keep = min_t(size_t, n, PACED_CAPTURE_BYTES - p->captured);

			memcpy(p->capture + p->captured, chunk, keep);
			p->captured += keep;
		}
		p->taken += n;
		got += n;
	}
	p->credit -= (u64)got * NSEC_PER_SEC;
	p->ready = paced_present(p->out);
	spin_unlock_irqrestore(&p->lock, flags);
	mod_timer(&p->timer, jiffies + 1);
}

static int paced_open(struct snd_rawmidi_substream *s)
{
	struct paced *p = s->rmidi->private_data;
	unsigned long flags;

	spin_lock_irqsave(&p->lock, flags);
	p->out = s;
	WRITE_ONCE(p->running, false);
	p->ready = 0;
	p->credit = 0;
	p->last_ns = ktime_get_ns();
	spin_unlock_irqrestore(&p->lock, flags);
	mod_timer(&p->timer, jiffies + 1);
	return 0;
}

static int paced_close(struct snd_rawmidi_substream *s)
{
	struct paced *p = s->rmidi->private_data;
	unsigned long flags;

	spin_lock_irqsave(&p->lock, flags);
	p->out = NULL;
	WRITE_ONCE(p->running, false);
	spin_unlock_irqrestore(&p->lock, flags);
	del_timer_sync(&p->timer);
	return 0;
}

static void paced_trigger(struct snd_rawmidi_substream *s, int up)
{
	struct paced *p = s->rmidi->private_data;

	/*
	 * Called with the substream lock held, which the tick takes inside p->lock: only note it,
	 * without p->lock; the timer does the work.
	 */
	WRITE_ONCE(p->running, up);
	if (up && !timer_pending(&p->timer))
		mod_timer(&p->timer, jiffies + 1);
}

static const struct snd_rawmidi_ops paced_output_ops = {
	.open = paced_open,
	.close = paced_close,
	.trigger = paced_trigger,
};

static int paced_status_show(struct seq_file *m, void *v)
{
	struct paced *p = m->private;
	unsigned long flags;
	u64 taken, first, last;
	size_t captured, ready;

	spin_lock_irqsave(&p->lock, flags);
	taken = p->taken;
	captured = p->captured;
	first = p->first_byte_ns;
	last = p->last_byte_ns;
	ready = p->ready;
	spin_unlock_irqrestore(&p->lock, flags);
	seq_printf(m, "rate %u\ntaken %llu\ncaptured %zu\nfirst_byte_ns %llu\nlast_byte_ns %llu\nbuffered %zu\n",
		   READ_ONCE(rate), taken, captured, first, last, ready);
	return 0;
}

static int paced_status_open(struct inode *inode, struct file *file)
{
	return single_open(file, paced_status_show, pde_data(inode));
}

static const struct proc_ops paced_status_ops = {
	.proc_open = paced_status_open,
	.proc_read = seq_read,
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
};

static ssize_t paced_data_read(struct file *file, char __user *buf, size_t count, loff_t *pos)
{
	struct paced *p = pde_data(file_inode(file));
	unsigned long flags;
	size_t captured;

	spin_lock_irqsave(&p->lock, flags);
	captured = p->captured;
	spin_unlock_irqrestore(&p->lock, flags);
	/* Bytes below captured never change until a clear. */
	return simple_read_from_buffer(buf, count, pos, p->capture, captured);
}

static ssize_t paced_data_write(struct file *file, const char __user *buf, size_t count, loff_t *pos)
{
	struct paced *p = pde_data(file_inode(file));
	unsigned long flags;

	spin_lock_irqsave(&p->lock, flags);
	p->captured = 0;
	p->taken = 0;
	p->first_byte_ns = 0;
	p->last_byte_ns = 0;
	spin_unlock_irqrestore(&p->lock, flags);
	return count;
}

static const struct proc_ops paced_data_ops = {
	.proc_read = paced_data_read,
	.proc_write = paced_data_write,
	.proc_lseek = default_llseek,
};

static int paced_probe(struct platform_device *pdev)
{
	struct snd_card *card;
	struct snd_rawmidi *rmidi;
	struct snd_rawmidi_substream *s;
	struct paced *p;
	int err;

	err = snd_devm_card_new(&pdev->dev, SNDRV_DEFAULT_IDX1, "PacedMIDI", THIS_MODULE,
				sizeof(*p), &card);
	if (err < 0)
		return err;
	p = card->private_data;
	p->card = card;
	spin_lock_init(&p->lock);
	timer_setup(&p->timer, paced_tick, 0);
	p->capture = devm_kzalloc(&pdev->dev, PACED_CAPTURE_BYTES, GFP_KERNEL);
	if (!p->capture)
		return -ENOMEM;

	err = snd_rawmidi_new(card, "Paced MIDI", 0, 1, 0, &rmidi);
	if (err < 0)
		return err;
	strscpy(rmidi->name, "Paced MIDI", sizeof(rmidi->name));
	rmidi->info_flags = SNDRV_RAWMIDI_INFO_OUTPUT;
	rmidi->private_data = p;
	snd_rawmidi_set_ops(rmidi, SNDRV_RAWMIDI_STREAM_OUTPUT, &paced_output_ops);
	list_for_each_entry(s, &rmidi->streams[SNDRV_RAWMIDI_STREAM_OUTPUT].substreams, list)
		strscpy(s->name, "Paced MIDI", sizeof(s->name));

	strscpy(card->driver, "PacedMIDI", sizeof(card->driver));
	strscpy(card->shortname, "Paced MIDI", sizeof(card->shortname));
	strscpy(card->longname, "Paced MIDI test card", sizeof(card->longname));
	err = snd_card_register(card);
	if (err < 0)
		return err;

	paced_proc = proc_mkdir("pacedmidi", NULL);
	if (!paced_proc)
		return -ENOMEM;
	proc_create_data("status", 0444, paced_proc, &paced_status_ops, p);
	proc_create_data("data", 0644, paced_proc, &paced_data_ops, p);
	platform_set_drvdata(pdev, p);
	return 0;
}

static int paced_remove(struct platform_device *pdev)
{
	struct paced *p = platform_get_drvdata(pdev);

	proc_remove(paced_proc);
	if (p)
		del_timer_sync(&p->timer);
	return 0;
}

static struct platform_driver paced_driver = {
	.probe = paced_probe,
	.remove = paced_remove,
	.driver = { .name = "snd_pacedmidi" },
};

static int __init paced_init(void)
{
	int err = platform_driver_register(&paced_driver);

	if (err < 0)
		return err;
	paced_pdev = platform_device_register_simple("snd_pacedmidi", 0, NULL, 0);
	if (IS_ERR(paced_pdev)) {
		platform_driver_unregister(&paced_driver);
		return PTR_ERR(paced_pdev);
	}
	return 0;
}

static void __exit paced_exit(void)
{
	platform_device_unregister(paced_pdev);
	platform_driver_unregister(&paced_driver);
}

module_init(paced_init);
module_exit(paced_exit);
